#include "util/parallel_for.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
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

}  // namespace
}  // namespace varnex
