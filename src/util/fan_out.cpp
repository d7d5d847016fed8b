/*
 * Runs work on helper threads and keeps the first exception caught, under the mutex, until join()
 * takes it out and rethrows it.
 */
#include "util/fan_out.hpp"

#include <utility>

namespace varnex {

FanOut::~FanOut() {
  if (helpers_.empty()) return;
  // Must precede clear(): destroying a jthread joins it, which would wait on a loop not yet told
  // to end.
  stop_();
  helpers_.clear();
}

void FanOut::start(std::function<void()> work) {
  helpers_.emplace_back([this, work = std::move(work)] {
    try {
      work();
    } catch (...) {
      keep(std::current_exception());
    }
  });
}

void FanOut::keep(std::exception_ptr thrown) {
  {
    std::lock_guard lock(mutex_);
    if (!first_) first_ = std::move(thrown);
  }
  stop_();  // the others leave early
}

void FanOut::join() {
  stop_();
  helpers_.clear();
  std::exception_ptr thrown;
  {
    std::lock_guard lock(mutex_);
    thrown = std::exchange(first_, nullptr);
  }
  if (thrown) std::rethrow_exception(thrown);
}

}  // namespace varnex
