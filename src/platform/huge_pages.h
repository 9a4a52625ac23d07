// 2 MiB pages for the whole-input reader's buffers and the heap on Linux
// and macOS, where the kernel backs memory with them on request (Linux's
// transparent huge pages): each such page costs one fault when first
// touched, where 512 small ones cost 512. huge_pages_linux.cc asks;
// huge_pages_other.cc, for a system without the request, does nothing.
//
//   char* data = ...;  // on a HUGE_PAGE boundary
//   advise_huge_pages(data, rounded);  // rounded: whole HUGE_PAGEs

#ifndef PLATFORM_HUGE_PAGES_H_
#define PLATFORM_HUGE_PAGES_H_

#include <cstddef>
#include <cstdint>

namespace platform {

constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t{2} << 20;

// Asks the kernel to back the `length` bytes mapped at `start` with 2 MiB
// pages where it can.
void advise_huge_pages(void* start, std::size_t length);

}  // namespace platform

#endif  // PLATFORM_HUGE_PAGES_H_
