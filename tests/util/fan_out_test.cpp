/*
 * Drives FanOut with helpers that block on a shared Board until the stop callback releases them,
 * so a missing stop shows up as a hang. One test runs a share on the calling thread and checks
 * which exception arrives; the other lets the FanOut go out of scope without calling run. In both,
 * the running count must be back at zero once control returns.
 */
#include "util/fan_out.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace varnex {
namespace {

// Workers that run until told to stop, counted while they run.
struct Board {
  std::mutex mutex;
  std::condition_variable changed;
  bool stopped = false;
  std::atomic<int> running{0};

  void stop() {
    {
      // Setting the flag under the mutex keeps a waiter from missing the notification between its
      // check of stopped and its sleep.
      std::lock_guard lock(mutex);
      stopped = true;
    }
    changed.notify_all();
  }
  void wait_for_stop() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return stopped; });
  }
};

enum class Own { returns, throws, throws_after_stop, returns_after_stop };

TEST(FanOut, TheFirstFailureReachesTheCallerOnceEveryWorkerStopped) {
  struct Case {
    const char* name;
    int helpers;
    int throwing_helper;  // -1: none
    Own own;
    std::optional<std::string> thrown;
  };
  const Case cases[] = {
      {"a helper throws", 3, 1, Own::returns_after_stop, "helper"},
      {"the caller's share throws", 3, -1, Own::throws, "own"},
      {"a helper throws before the caller's share", 2, 0, Own::throws_after_stop, "helper"},
      {"nothing throws", 3, -1, Own::returns, std::nullopt},
      {"no helpers, the share throws", 0, -1, Own::throws, "own"},
      {"no helpers", 0, -1, Own::returns, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    std::optional<std::string> caught;
    try {
      FanOut fan([&] { board.stop(); });
      for (int h = 0; h < c.helpers; ++h) {
        // Counted before the launch, so a helper that has not been scheduled yet already shows as
        // running.
        board.running.fetch_add(1);
        // throws is captured by value because h changes while earlier helpers may still be
        // starting.
        fan.start([&board, throws = h == c.throwing_helper] {
          if (throws) {
            // The throw skips the decrement at the end, so this path must count itself out first.
            board.running.fetch_sub(1);
            throw std::runtime_error("helper");
          }
          board.wait_for_stop();
          board.running.fetch_sub(1);
        });
      }
      fan.run([&] {
        // Waiting for the stop orders a helper's failure before the share's
        // end: only a helper's failure stops the workers meanwhile.
        if (c.own == Own::throws_after_stop || c.own == Own::returns_after_stop) board.wait_for_stop();
        if (c.own == Own::throws || c.own == Own::throws_after_stop) throw std::runtime_error("own");
      });
    } catch (const std::runtime_error& e) {
      caught = e.what();
      EXPECT_EQ(board.running.load(), 0) << "a worker still ran when the failure arrived";
    }
    EXPECT_EQ(caught, c.thrown);
    EXPECT_EQ(board.running.load(), 0);
    // Expected in the rows without a failure too: in "nothing throws" the helpers can only end if
    // stop is called after the share returns.
    EXPECT_TRUE(board.stopped);
  }
}

TEST(FanOut, DroppedWithoutJoiningItStopsAndWaitsForItsHelpers) {
  Board board;
  {
    FanOut fan([&] { board.stop(); });
    for (int h = 0; h < 2; ++h) {
      board.running.fetch_add(1);
      fan.start([&board] {
        board.wait_for_stop();
        board.running.fetch_sub(1);
        // No handler surrounds this scope, so the test passes only if the destructor keeps the
        // helpers' exceptions to itself.
        throw std::runtime_error("dropped: the caller is leaving already");
      });
    }
  }
  EXPECT_TRUE(board.stopped);
  EXPECT_EQ(board.running.load(), 0);
}

}  // namespace
}  // namespace varnex
