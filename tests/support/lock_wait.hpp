// Knowing that another thread of the test waits for a lock (a mutex, a
// condition variable, a latch: a futex wait), so a test can hold a reply
// until a second caller is queued behind the first instead of guessing with
// a sleep. Read from /proc/self/task/<id>/syscall (Linux).
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace varnex::testing_support {

// The calling thread's id as /proc names it.
inline pid_t this_thread_id() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// The futex word the thread sleeps on at this moment, or 0 when it sleeps in
// no futex wait.
inline std::uintptr_t futex_waited_on(pid_t thread) {
  std::ifstream file("/proc/self/task/" + std::to_string(thread) + "/syscall");
  long number = -1;
  std::string word;
  if (!(file >> number >> word) || number != SYS_futex) return 0;
  return static_cast<std::uintptr_t>(std::stoull(word, nullptr, 16));
}

// Whether the thread sleeps in a futex wait at this moment.
inline bool waits_on_a_lock(pid_t thread) { return futex_waited_on(thread) != 0; }

// Whether the thread waits for this very mutex (a std::mutex's futex word is
// its first), not for any other lock it takes on its way.
inline bool waits_on(pid_t thread, const std::mutex& lock) {
  return futex_waited_on(thread) == reinterpret_cast<std::uintptr_t>(&lock);
}

// Until the thread waits on a lock; false when it does not within the
// deadline (which only bounds a wait that will never end).
inline bool wait_until_waiting_on_a_lock(pid_t thread, std::chrono::seconds deadline = std::chrono::seconds(60)) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (!waits_on_a_lock(thread)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace varnex::testing_support
