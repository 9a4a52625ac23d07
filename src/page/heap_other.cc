// Allocators other than glibc's keep no fast bins to tune.

#include "page/heap.h"

namespace page {

void tune_heap() {}

}  // namespace page
