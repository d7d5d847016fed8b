/*
 * Polls a non-blocking flock until it is held, fails or the deadline passes, since a blocking
 * flock takes no timeout.
 */
#include "files/file_lock.hpp"

#include <sys/file.h>

#include <cerrno>
#include <thread>

namespace varnex {

std::expected<bool, int> lock_exclusive_within(int fd, const LockWait& wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait.bound;
  auto pause = std::chrono::milliseconds(1);
  for (bool waiting = false;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return std::unexpected(errno);
    if (wait.bound.count() <= 0) return false;
    if (!waiting && wait.on_wait) wait.on_wait();
    waiting = true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    // Pauses run 1, 2, 4, then 5 ms, each cut to the time left so the last sleep does not aim past
    // the deadline.
    std::this_thread::sleep_for(std::min(pause, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now)));
    pause = std::min(pause * 2, std::chrono::milliseconds(5));
  }
}

}  // namespace varnex
