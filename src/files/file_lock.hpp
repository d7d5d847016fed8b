// A kernel lock between processes on an open file or folder, waited for
// within a bound: a holder stopped mid-change (a process suspended or hung)
// holds no later taker, nor the thread that takes it, for longer.
#pragma once

#include <chrono>
#include <expected>
#include <functional>

#include "files/atomic_file.hpp"

namespace varnex {

struct LockWait {
  // How long a taker waits for another holder before it gives up: as long
  // as a writer of a state file waits for another.
  std::chrono::milliseconds bound = kAtomicLockWait;
  // Tests: called once when the lock is found held and the wait begins (a
  // bound of zero tries once and waits not), so a test counts the waits
  // instead of timing them.
  std::function<void()> on_wait{};
};

// An exclusive flock(2) on the open file description of `fd`: true once it
// is held (until that description is closed or unlocked), false when another
// description still holds it at the end of the bound, the system error
// otherwise. Two descriptions of one file exclude each other alike in one
// process and in two.
std::expected<bool, int> lock_exclusive_within(int fd, const LockWait& wait);

}  // namespace varnex
