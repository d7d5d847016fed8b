// A batch of independent system calls (stat, open, read) spread over a few
// threads. The kernel serves path lookups and reads of different files side
// by side, so a walk that is bound by its calls, not by its own work, ends
// sooner. Results go into slots the caller sized beforehand, so the order
// of what it reports stays the order it asked in.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>

#include "util/fan_out.hpp"

namespace varnex {

// The cores this process may run on (its affinity, which a container or
// `taskset` may narrow below the machine's count), at least one.
std::size_t usable_cores();

// Beyond this many threads a batch's calls mostly wait on each other's locks
// in the kernel.
inline constexpr std::size_t kMaxBatchThreads = 4;

// Threads for such a batch: the usable cores, at most kMaxBatchThreads (more
// threads than cores only take turns).
inline std::size_t io_batch_threads() { return std::clamp<std::size_t>(usable_cores(), 1, kMaxBatchThreads); }

// Runs fn(i) for every i in [0, count) on up to `threads` threads, the
// calling thread among them, and returns once all have run. The first
// exception of fn is rethrown here after the others are done.
template <typename F>
void parallel_for(std::size_t count, std::size_t threads, F&& fn) {
  threads = std::min(threads, count);
  if (threads <= 1) {
    for (std::size_t i = 0; i < count; ++i) fn(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next.fetch_add(1, std::memory_order_relaxed); i < count;
         i = next.fetch_add(1, std::memory_order_relaxed)) {
      fn(i);
    }
  };
  FanOut fan([&] { next.store(count, std::memory_order_relaxed); });
  for (std::size_t t = 1; t < threads; ++t) fan.start(work);
  fan.run(work);
}

}  // namespace varnex
