// A kernel that takes no request for large pages: memory keeps its small
// ones.

#include "platform/huge_pages.h"

namespace platform {

void advise_huge_pages(void*, std::size_t) {}

}  // namespace platform
