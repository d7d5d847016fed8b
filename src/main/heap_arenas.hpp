// How many heaps the C library's allocator keeps for the process's threads,
// and when it hands freed memory back to the system.
#pragma once

#include <cstddef>
#include <string>

namespace varnex {

// Caps the allocator at two arenas, unless MALLOC_ARENA_MAX already says how
// many. Every thread that allocates otherwise gets an arena of its own, up
// to eight a processor, and each keeps the peak of the largest work it ran
// (a push of the whole workspace) long after it freed it. Call first in
// main, before any thread starts.
void limit_heap_arenas();

// Replies at least this long give their memory back once they are out.
inline constexpr std::size_t kLargeReplyBytes = std::size_t{1} << 20;

// Frees a reply's body once it has been written, and after a large one
// hands the allocator's free memory back to the system. Once a block of
// 32 MiB or more has been freed, the allocator maps only blocks above that
// on their own; a smaller reply comes from the heap, which keeps it (a whole
// event log) long after it went out. Any thread.
void release_reply_body(std::string& body);

}  // namespace varnex
