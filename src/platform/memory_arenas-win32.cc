#include "platform/memory_arenas.h"

namespace quorvane {

// The Windows heap has no per-thread arenas to limit.
void use_one_allocator_arena() {}

}  // namespace quorvane
