// Time as the core reads it, so tests can set it: the one seam for the wall
// clock and the monotonic clock alike. The Core owns one and hands it down
// by reference (`AppState::clock`, the sign-in's `AuthContext::clock()`).
#pragma once

#include <chrono>
#include <mutex>

namespace varnex {

class Clock {
 public:
  virtual ~Clock() = default;
  // Wall time, for stored time stamps and expiry checks. Any thread.
  virtual std::chrono::system_clock::time_point now() const = 0;
  // Monotonic time, for the age of what is kept (a cached answer), which a
  // change of the wall clock must not move. Any thread.
  virtual std::chrono::steady_clock::time_point steady_now() const = 0;
};

class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
  std::chrono::steady_clock::time_point steady_now() const override { return std::chrono::steady_clock::now(); }
};

// Test double: stands still until moved. set() changes the wall time only,
// as a change of the system's time would; advance() is time passing, on
// both clocks.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::chrono::system_clock::time_point start) : now_(start) {}

  std::chrono::system_clock::time_point now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  std::chrono::steady_clock::time_point steady_now() const override {
    std::lock_guard lock(mutex_);
    return steady_;
  }
  void set(std::chrono::system_clock::time_point t) {
    std::lock_guard lock(mutex_);
    now_ = t;
  }
  void advance(std::chrono::system_clock::duration d) {
    std::lock_guard lock(mutex_);
    now_ += d;
    steady_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(d);
  }

 private:
  mutable std::mutex mutex_;
  std::chrono::system_clock::time_point now_;
  std::chrono::steady_clock::time_point steady_{};
};

}  // namespace varnex
