// A value set at most once and read from any thread without a lock after
// that: readers see either "unset" or the final value.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>

namespace varnex {

template <typename T>
class SetOnce {
 public:
  // Stores the value unless one is already there; true when stored.
  bool set(T value) {
    std::lock_guard lock(mutex_);
    if (ready_.load(std::memory_order_relaxed)) return false;
    value_.emplace(std::move(value));
    ready_.store(true, std::memory_order_release);
    return true;
  }

  // The value, or nullptr while unset.
  const T* get() const { return ready_.load(std::memory_order_acquire) ? &*value_ : nullptr; }

 private:
  std::mutex mutex_;
  std::atomic<bool> ready_{false};
  std::optional<T> value_;
};

}  // namespace varnex
