// How many heaps the C library's allocator keeps for the process's threads.
#pragma once

namespace varnex {

// Caps the allocator at two arenas, unless MALLOC_ARENA_MAX already says how
// many. Every thread that allocates otherwise gets an arena of its own, up
// to eight a processor, and each keeps the peak of the largest work it ran
// (a push of the whole workspace) long after it freed it. Call first in
// main, before any thread starts.
void limit_heap_arenas();

}  // namespace varnex
