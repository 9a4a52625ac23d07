// prepare_heap (input.h) with any allocator but glibc's, Windows' among
// them: nothing it could be told would spare the faults.

#include "platform/input.h"

namespace platform {

void prepare_heap(std::size_t) {}

}  // namespace platform
