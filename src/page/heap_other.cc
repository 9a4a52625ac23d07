// Allocators other than glibc's: nothing to tune.

#include "page/heap.h"

namespace page {

void tune_heap() {}

}  // namespace page
