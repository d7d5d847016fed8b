// Work spread over helper threads beside the calling thread: the one place
// the core starts threads for a batch of its own work and hands their
// failures back. Each helper runs its loop until the work is done or it is
// told to stop; the calling thread takes its own share meanwhile.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace varnex {

class FanOut {
 public:
  // `stop` tells every worker to leave its loop: called when a helper
  // throws and when the caller's own share ends, so it may run more than
  // once and on any of the threads.
  explicit FanOut(std::function<void()> stop) : stop_(std::move(stop)) {}
  // Stops and joins the helpers still running; what one of them threw is
  // dropped, since the caller is leaving already (early or by an exception).
  ~FanOut();
  FanOut(const FanOut&) = delete;
  FanOut& operator=(const FanOut&) = delete;

  // Starts one more helper thread running `work`. The calling thread only.
  void start(std::function<void()> work);
  // The helpers started so far.
  std::size_t helpers() const { return helpers_.size(); }

  // Stops the helpers, waits for all of them and rethrows, on the calling
  // thread, the first exception a worker threw. The calling thread only.
  void join();

  // The caller's own share on the calling thread, then join(): the first
  // exception of the share or of a helper is rethrown once all have stopped.
  template <typename Own>
  void run(Own&& own) {
    try {
      own();
    } catch (...) {
      keep(std::current_exception());
    }
    join();
  }

 private:
  void keep(std::exception_ptr thrown);

  std::function<void()> stop_;
  std::mutex mutex_;
  std::exception_ptr first_;
  std::vector<std::jthread> helpers_;
};

}  // namespace varnex
