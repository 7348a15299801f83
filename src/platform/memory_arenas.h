// The allocator's per-thread arenas. glibc gives each thread that allocates an arena of its own
// (up to eight per core); every arena keeps pages of its own resident, which for this small,
// mostly idle process costs more memory than the lock contention it saves.
#pragma once

namespace quorvane {

// Makes every thread allocate from one arena. Call first thing in main, before any thread starts.
// No-op where the allocator has no such arenas.
void use_one_allocator_arena();

}  // namespace quorvane
