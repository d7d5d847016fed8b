// The process's task pools, built once at start-up and passed by reference.
#pragma once

#include <cstddef>
#include <stop_token>

#include "runtime/task_pool.hpp"

namespace varnex::runtime {

struct PoolSizes {
  std::size_t workers;
  std::size_t blocking;
};

// Workers: enough that a screen's parallel loads (each a blocking network
// call) do not queue behind each other. Blocking: folder dialogs hold a thread
// for as long as the candidate looks at them, so there are a few to spare.
// Both grow with the cores the process may run on (`usable_cores`), never
// with the machine's when a container or `taskset` holds it to fewer.
PoolSizes default_pool_sizes();

class Runtime {
 public:
  // Failures of tasks that throw go to `failures`, which must outlive it.
  explicit Runtime(RecentErrorLog& failures, PoolSizes sizes = default_pool_sizes());

  // Asynchronous command bodies and background tasks (the sign-in exchange).
  TaskPool& workers() { return workers_; }
  // Long local waits started by those bodies: `blocking().run(fn)`.
  TaskPool& blocking() { return blocking_; }

  // Requested once the process is closing: long waits on child processes
  // end early, killing what they started, so closing never waits out a
  // test run. Any thread.
  std::stop_token stopping() const { return stopping_.get_token(); }
  void request_stop() { stopping_.request_stop(); }

 private:
  std::stop_source stopping_;
  // Declared first so it is destroyed last: worker tasks may still be
  // waiting on the blocking pool while the workers drain.
  TaskPool blocking_;
  TaskPool workers_;
};

}  // namespace varnex::runtime
