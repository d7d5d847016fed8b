#include "runtime/task_pool.hpp"

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <latch>
#include <memory>
#include <memory_resource>
#include <new>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "diagnostics/recent_errors.hpp"
#include "runtime/runtime.hpp"

namespace varnex::runtime {
namespace {

using namespace std::chrono_literals;

TEST(TaskPool, RunsTasksConcurrentlyUpToItsSize) {
  SystemClock clock;
  RecentErrorLog failures{clock};
  // Every task waits for all the others: a pool that ran fewer at once
  // than its size would never get past the latch.
  constexpr int kThreads = 6;
  TaskPool pool("test", kThreads, failures);
  std::latch all_started(kThreads);
  std::atomic<int> through{0};
  for (int i = 0; i < kThreads; ++i) {
    pool.post([&] {
      all_started.arrive_and_wait();
      ++through;
    });
  }
  pool.wait_idle();
  EXPECT_EQ(through.load(), kThreads);
}

TEST(TaskPool, RunReturnsTheValueAndRethrowsOnTheCaller) {
  SystemClock clock;
  RecentErrorLog failures{clock};
  TaskPool pool("test", 2, failures);
  EXPECT_NE(pool.run([] { return std::this_thread::get_id(); }), std::this_thread::get_id());
  EXPECT_EQ(pool.run([] { return 41 + 1; }), 42);
  EXPECT_THROW(pool.run([]() -> int { throw std::runtime_error("boom"); }), std::runtime_error);
}

TEST(TaskPool, RunFromItsOwnThreadDoesNotWaitOnItself) {
  SystemClock clock;
  RecentErrorLog failures{clock};
  // A single-thread pool that posted `run` to itself would hang here.
  TaskPool pool("test", 1, failures);
  std::atomic<int> result{0};
  pool.post([&] { result = pool.run([&] { return pool.running_in_this_thread() ? 7 : -1; }); });
  pool.wait_idle();
  EXPECT_EQ(result.load(), 7);
}

TEST(TaskPool, AThrowingTaskIsRecordedAndThePoolCarriesOn) {
  SystemClock clock;
  RecentErrorLog failures{clock};
  TaskPool pool("worker", 1, failures);
  std::atomic<bool> later_ran{false};
  pool.post([] { throw std::runtime_error("unexpected state"); });
  pool.post([&] { later_ran = true; });
  pool.wait_idle();
  EXPECT_TRUE(later_ran.load());
  auto log = failures.snapshot();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().code, "execution_error");
  EXPECT_EQ(log.back().message, "worker task failed: unexpected state");
}

TEST(TaskPool, WaitIdleCoversTasksPostedByTasks) {
  SystemClock clock;
  RecentErrorLog failures{clock};
  TaskPool pool("test", 3, failures);
  std::atomic<int> done{0};
  for (int i = 0; i < 10; ++i) {
    pool.post([&] {
      std::this_thread::sleep_for(1ms);
      pool.post([&] { ++done; });
      ++done;
    });
  }
  pool.wait_idle();
  EXPECT_EQ(done.load(), 20);
}

TEST(TaskPool, DestructionFinishesQueuedTasks) {
  SystemClock clock;
  RecentErrorLog failures{clock};
  std::atomic<int> done{0};
  {
    TaskPool pool("test", 2, failures);
    for (int i = 0; i < 200; ++i) pool.post([&] { ++done; });
  }
  EXPECT_EQ(done.load(), 200);
}

// Memory for the pool's task records that runs out while `refusing` is set.
class RunningOutMemory final : public std::pmr::memory_resource {
 public:
  std::atomic<bool> refusing{false};

 private:
  void* do_allocate(std::size_t bytes, std::size_t alignment) override {
    if (refusing) throw std::bad_alloc();
    return std::pmr::new_delete_resource()->allocate(bytes, alignment);
  }
  void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override {
    std::pmr::new_delete_resource()->deallocate(p, bytes, alignment);
  }
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
};

TEST(TaskPool, APostWithoutMemoryForItsTaskRunsNothingAndLeavesNothingToWaitFor) {
  SystemClock clock;
  RecentErrorLog failures{clock};
  RunningOutMemory memory;
  auto pool = std::make_unique<TaskPool>("test", 2, failures, memory);
  std::atomic<bool> ran{false};
  memory.refusing = true;
  EXPECT_THROW(pool->post([&] { ran = true; }), std::bad_alloc);
  EXPECT_THROW(pool->run([&] {
    ran = true;
    return 0;
  }),
               std::bad_alloc);
  memory.refusing = false;

  // A pool that still counted the refused tasks would wait for ever here.
  auto idle = std::make_shared<std::promise<void>>();
  auto came_back = idle->get_future();
  std::thread waiter([&waited = *pool, idle] {
    waited.wait_idle();
    idle->set_value();
  });
  if (came_back.wait_for(30s) != std::future_status::ready) {
    // The waiter keeps the pool, whose own end would hang the same way.
    waiter.detach();
    (void)pool.release();
    FAIL() << "wait_idle waits for tasks that were never posted";
  }
  waiter.join();
  EXPECT_FALSE(ran.load());
  EXPECT_EQ(pool->run([] { return 42; }), 42);
  pool.reset();
}

TEST(Runtime, WorkersMayWaitOnTheBlockingPoolDuringShutdown) {
  SystemClock clock;
  RecentErrorLog failures{clock};
  std::atomic<int> answered{0};
  {
    Runtime rt(failures, {2, 1});
    for (int i = 0; i < 8; ++i) {
      rt.workers().post([&] {
        int v = rt.blocking().run([] {
          std::this_thread::sleep_for(2ms);
          return 1;
        });
        answered += v;
      });
    }
  }
  EXPECT_EQ(answered.load(), 8);
}

// The threads of this process, counted by the kernel.
std::size_t own_threads() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// A process held to fewer cores (a container, `taskset`) sizes its pools
// from those, not from the machine's: each thread beyond them only waits
// its turn, and a machine of many cores then ran dozens. Held to one core,
// the pools are at their floors: 16 workers, 8 for the long waits.
TEST(Runtime, ThePoolsAreSizedFromTheCoresTheProcessMayRunOn) {
  struct Sized {
    std::size_t sizes[2];
    std::size_t threads;
  };
  int answer[2];
  ASSERT_EQ(::pipe(answer), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(answer[0]);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(::sched_getcpu() < 0 ? 0 : ::sched_getcpu(), &one);
    if (::sched_setaffinity(0, sizeof one, &one) != 0) ::_exit(2);
    Sized sized{};
    const PoolSizes sizes = default_pool_sizes();
    sized.sizes[0] = sizes.workers;
    sized.sizes[1] = sizes.blocking;
    {
      SystemClock clock;
      RecentErrorLog failures{clock};
      const std::size_t before = own_threads();
      Runtime rt(failures);
      sized.threads = own_threads() - before;
    }
    ::_exit(::write(answer[1], &sized, sizeof sized) == static_cast<ssize_t>(sizeof sized) ? 0 : 3);
  }
  ::close(answer[1]);
  Sized sized{};
  const ssize_t got = ::read(answer[0], &sized, sizeof sized);
  ::close(answer[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child could not hold itself to one core";
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof sized));
  EXPECT_EQ(sized.sizes[0], 16u) << "workers";
  EXPECT_EQ(sized.sizes[1], 8u) << "blocking";
  EXPECT_EQ(sized.threads, 24u) << "threads the runtime started";
}

}  // namespace
}  // namespace varnex::runtime
