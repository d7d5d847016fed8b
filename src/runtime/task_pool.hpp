// Fixed-size thread pools: the worker pool that runs asynchronous command
// bodies and the blocking pool for long local waits (folder dialogs, git
// reading, project scans, packaging).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

#include <boost/asio/bind_allocator.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

namespace varnex {
class RecentErrorLog;
}

namespace varnex::runtime {

class TaskPool {
 public:
  // `name` only labels failures of tasks that throw, recorded in
  // `failures`, which must outlive the pool. Each posted task's record is
  // taken from `memory` (tests hand in one that runs out); it must outlive
  // the pool too.
  TaskPool(std::string name, std::size_t threads, RecentErrorLog& failures,
           std::pmr::memory_resource& memory = *std::pmr::new_delete_resource());
  ~TaskPool();  // waits for queued and running tasks

  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Any thread. Runs `task` on one of the pool's threads and returns at once.
  // Tasks must not throw; one that does is recorded in `failures` and the
  // pool carries on. Throws std::bad_alloc, and runs nothing, when there is
  // no memory for the task's record.
  void post(std::move_only_function<void()> task);

  // Any thread. Runs `fn` on the pool and waits for its result; an exception
  // of `fn` is rethrown here. Called from one of this pool's own threads it
  // runs inline, so a task can never wait on a pool it occupies.
  template <typename F>
  std::invoke_result_t<F&> run(F fn);

  // True on one of this pool's threads.
  bool running_in_this_thread() const;

  // Waits until no task is queued or running. The pool stays usable. Never
  // call it from one of the pool's own threads: it would wait on itself.
  void wait_idle();

  std::size_t size() const { return threads_; }
  const std::string& name() const { return name_; }

 private:
  void finished_one();

  std::string name_;
  std::size_t threads_;
  RecentErrorLog& failures_;
  std::pmr::memory_resource& memory_;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t outstanding_ = 0;
  mutable boost::asio::thread_pool pool_;
};

template <typename F>
std::invoke_result_t<F&> TaskPool::run(F fn) {
  using R = std::invoke_result_t<F&>;
  if (running_in_this_thread()) return fn();
  std::packaged_task<R()> job(std::move(fn));
  std::future<R> done = job.get_future();
  // packaged_task stores an exception in the future instead of throwing.
  post([job = std::move(job)]() mutable { job(); });
  return done.get();
}

}  // namespace varnex::runtime
