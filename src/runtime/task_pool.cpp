#include "runtime/task_pool.hpp"

#include <exception>

#include "diagnostics/recent_errors.hpp"

namespace varnex::runtime {

TaskPool::TaskPool(std::string name, std::size_t threads, RecentErrorLog& failures,
                   std::pmr::memory_resource& memory)
    : name_(std::move(name)),
      threads_(threads == 0 ? 1 : threads),
      failures_(failures),
      memory_(memory),
      pool_(threads_) {}

TaskPool::~TaskPool() {
  wait_idle();
  pool_.join();
}

void TaskPool::post(std::move_only_function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    ++outstanding_;
  }
  // Counted before the post so a quick task cannot finish first; a post
  // that fails (no memory for the handler) takes its count back, or
  // wait_idle would wait for a task that never runs.
  struct Uncount {
    TaskPool* pool;
    ~Uncount() {
      if (pool != nullptr) pool->finished_one();
    }
  } uncount{this};
  const std::pmr::polymorphic_allocator<std::byte> records(&memory_);
  boost::asio::post(pool_, boost::asio::bind_allocator(records, [this, task = std::move(task)]() mutable noexcept {
    try {
      task();
    } catch (const std::exception& e) {
      failures_.record("execution_error", name_ + " task failed: " + e.what());
    } catch (...) {
      failures_.record("execution_error", name_ + " task failed");
    }
    // The closure (and whatever it owns) goes before the pool counts as idle.
    task = nullptr;
    finished_one();
  }));
  uncount.pool = nullptr;
}

void TaskPool::finished_one() {
  std::lock_guard lock(mutex_);
  if (--outstanding_ == 0) idle_.notify_all();
}

bool TaskPool::running_in_this_thread() const { return pool_.get_executor().running_in_this_thread(); }

void TaskPool::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return outstanding_ == 0; });
}

}  // namespace varnex::runtime
