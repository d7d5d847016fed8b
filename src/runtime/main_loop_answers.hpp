// Answers a worker waits for while the main loop makes them: a native
// dialog's choice. Each is given exactly once, by its dialog or, when the
// dialog goes away without one (destroyed, or its work dropped with the
// main loop), by close(): a waiting task never waits for ever, and the
// core's wait for idle workers at exit cannot hang on it.
//
// Any thread.
#pragma once

#include <cstdint>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace varnex::runtime {

template <typename T>
class MainLoopAnswers {
 public:
  using Id = std::uint64_t;
  struct Opened {
    Id id;
    std::future<T> answer;
  };

  // A new answer to wait for; none once closed (nothing would give it).
  std::optional<Opened> open() {
    std::lock_guard hold(mutex_);
    if (closed_) return std::nullopt;
    const Id id = next_++;
    auto answer = open_[id].get_future();
    return Opened{id, std::move(answer)};
  }

  // The first answer of `id` counts; later ones, and any after close(),
  // change nothing. True when this one counted.
  bool answer(Id id, T value) {
    std::promise<T> promise;
    {
      std::lock_guard hold(mutex_);
      const auto it = open_.find(id);
      if (it == open_.end()) return false;
      promise = std::move(it->second);
      open_.erase(it);
    }
    promise.set_value(std::move(value));
    return true;
  }

  // Answers every open one with `fallback`; later opens are refused.
  void close(const T& fallback) {
    std::map<Id, std::promise<T>> left;
    {
      std::lock_guard hold(mutex_);
      closed_ = true;
      left.swap(open_);
    }
    for (auto& [id, promise] : left) promise.set_value(fallback);
  }

 private:
  std::mutex mutex_;
  bool closed_ = false;
  Id next_ = 0;
  std::map<Id, std::promise<T>> open_;
};

}  // namespace varnex::runtime
