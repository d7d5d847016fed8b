#include "main/heap_arenas.hpp"

#include <malloc.h>

#include <cstdlib>

namespace varnex {

void limit_heap_arenas() {
  // The user's own setting wins; the allocator has read it already.
  if (std::getenv("MALLOC_ARENA_MAX") != nullptr) return;
  mallopt(M_ARENA_MAX, 2);
}

void release_reply_body(std::string& body) {
  const bool large = body.size() >= kLargeReplyBytes;
  std::string().swap(body);  // the block itself goes first
  if (large) malloc_trim(0);
}

}  // namespace varnex
