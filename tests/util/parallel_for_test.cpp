#include "util/parallel_for.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace varnex {
namespace {

TEST(ParallelFor, EveryIndexRunsExactlyOnce) {
  struct Case {
    std::size_t count;
    std::size_t threads;
  };
  for (const Case c : {Case{0, 4}, Case{1, 4}, Case{3, 8}, Case{1000, 1}, Case{1000, 4}, Case{10'000, 3}}) {
    std::vector<std::atomic<int>> runs(c.count);
    parallel_for(c.count, c.threads, [&](std::size_t i) { runs[i].fetch_add(1); });
    for (std::size_t i = 0; i < c.count; ++i) {
      ASSERT_EQ(runs[i].load(), 1) << "index " << i << " of " << c.count << " on " << c.threads << " threads";
    }
  }
}

TEST(ParallelFor, AFailureReachesTheCallerAfterTheOthersStop) {
  std::atomic<int> running{0};
  EXPECT_THROW(parallel_for(500, 4,
                            [&](std::size_t i) {
                              running.fetch_add(1);
                              if (i == 17) throw std::runtime_error("stop");
                              running.fetch_sub(1);
                            }),
               std::runtime_error);
  // Only the failed call is left counted: no helper is still running.
  EXPECT_EQ(running.load(), 1);
}

// A process held to fewer cores (a container, `taskset`) must not start
// more threads than it may run: they would only take turns.
TEST(ParallelFor, ABatchTakesNoMoreThreadsThanTheCoresItMayRunOn) {
  std::size_t one_core = 0;
  std::size_t batch_on_one = 0;
  std::thread held([&] {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(0, &set);
    ASSERT_EQ(::sched_setaffinity(0, sizeof set, &set), 0);
    one_core = usable_cores();
    batch_on_one = io_batch_threads();
  });
  held.join();
  EXPECT_EQ(one_core, 1u);
  EXPECT_EQ(batch_on_one, 1u);
  EXPECT_GE(io_batch_threads(), 1u);
  EXPECT_LE(io_batch_threads(), 4u);
}

}  // namespace
}  // namespace varnex
