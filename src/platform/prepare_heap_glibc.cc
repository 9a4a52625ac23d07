// prepare_heap (input.h) with glibc's allocator on Linux: the heap grown
// at once and laid on 2 MiB pages.

#include <unistd.h>

#include <malloc.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/huge_pages.h"
#include "platform/input.h"

namespace platform {
namespace {

// prepare_heap's block below the heap's first 2 MiB boundary, kept.
void* g_below_boundary = nullptr;

}  // namespace

// The heap is grown at once by four times the input and 16 MiB, which
// covers what a conversion works in: only address space until touched.
// Everything from the first 2 MiB boundary above what growing it wrote is
// left to 2 MiB pages (a region with one small page in it gets no large
// one); the stretch below stays taken by a block never freed, so that the
// conversion's blocks all lie above.
void prepare_heap(std::size_t input_size) {
  const std::size_t bytes = 4 * input_size + (std::size_t{16} << 20);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the largest: big strings from the heap too
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(std::min<std::size_t>(2 * bytes, INT_MAX)));
  mallopt(M_TOP_PAD, static_cast<int>(std::min<std::size_t>(bytes, INT_MAX / 2)));
  constexpr std::size_t FIRST = std::size_t{1} << 20;
  void* first = std::malloc(FIRST);  // grows the heap by the pad
  const auto begin = reinterpret_cast<std::uintptr_t>(first);
  const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0));
  // Past `first` the heap's free rest starts with a header of 16 bytes.
  const std::uintptr_t aligned = (begin + FIRST + 64 + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  // Only when the block came from the heap just grown (another allocator,
  // a sanitizer's for one, keeps its blocks elsewhere).
  const bool grown =
      first != nullptr && aligned < end && end - begin <= bytes + (std::size_t{8} << 20);
  if (grown) advise_huge_pages(reinterpret_cast<void*>(aligned), end - aligned);
  std::free(first);  // back to the top of the heap, where it came from
  // Taken again from there up to the boundary: a block's size field takes
  // 8 bytes, and the next block's header ends at the boundary.
  if (grown && g_below_boundary == nullptr) g_below_boundary = std::malloc(aligned - begin - 8);
}

}  // namespace platform
