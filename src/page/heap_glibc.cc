// glibc's allocator, told not to keep small freed blocks aside.

#include <malloc.h>

#include "page/heap.h"

namespace page {

void tune_heap() { mallopt(M_MXFAST, 0); }

}  // namespace page
