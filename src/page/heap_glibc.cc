// glibc's allocator: no small freed blocks kept aside, one heap for all
// threads.

#include <malloc.h>

#include "page/heap.h"

namespace page {

void tune_heap() {
  mallopt(M_MXFAST, 0);
  mallopt(M_ARENA_MAX, 1);
}

namespace {

// Before main, so before any thread has a heap of its own.
const bool TUNED = (tune_heap(), true);

}  // namespace

}  // namespace page
