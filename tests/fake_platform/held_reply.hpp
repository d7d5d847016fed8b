// A reply the loopback platform holds back until the test lets it go, so a
// test can act while a request is in flight without guessing at times:
//
//   fake::HeldReply held;
//   server.on("POST", path).handle(held.responder(Reply::json(200, "{}")));
//   ... start the call on another thread ...
//   held.wait_arrived();   // the request is in, its reply held
//   ... act meanwhile ...
//   held.let_go();
//
// A guard lets go after a minute on its own, so a caller that waits for the
// held request fails its test (`let_go_by_guard()`) instead of hanging it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <latch>
#include <mutex>
#include <thread>

#include "fake_platform/fake_platform.hpp"

namespace varnex::fake {

class HeldReply {
 public:
  HeldReply() : released_(release_.get_future().share()), guard_([this] { guard(); }) {}
  ~HeldReply() {
    let_go();
    guard_.join();
  }
  HeldReply(const HeldReply&) = delete;
  HeldReply& operator=(const HeldReply&) = delete;

  // Answers every request with `reply` once let go; the first arrival opens
  // wait_arrived().
  Responder responder(Reply reply) {
    return [this, reply = std::move(reply)](const RecordedRequest&) {
      if (!arrived_flag_.exchange(true)) arrived_.count_down();
      released_.wait();
      return reply;
    };
  }

  void wait_arrived() { arrived_.wait(); }
  bool arrived() const { return arrived_flag_.load(); }

  // The reply goes out (once; later calls do nothing).
  void let_go() {
    {
      std::lock_guard hold(mutex_);
      if (let_go_) return;
      let_go_ = true;
    }
    release_.set_value();
    wake_.notify_all();
  }

  bool let_go_by_guard() const { return by_guard_.load(); }

 private:
  void guard() {
    std::unique_lock hold(mutex_);
    if (wake_.wait_for(hold, std::chrono::minutes(1), [this] { return let_go_; })) return;
    by_guard_ = true;
    hold.unlock();
    let_go();
  }

  std::latch arrived_{1};
  std::atomic<bool> arrived_flag_{false};
  std::promise<void> release_;
  std::shared_future<void> released_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool let_go_ = false;
  std::atomic<bool> by_guard_{false};
  std::thread guard_;
};

}  // namespace varnex::fake
