// Linux's transparent huge pages, asked for one stretch at a time.

#include "platform/huge_pages.h"

#include <sys/mman.h>

namespace platform {

void advise_huge_pages(void* start, std::size_t length) {
  madvise(start, length, MADV_HUGEPAGE);
}

}  // namespace platform
