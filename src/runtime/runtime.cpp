#include "runtime/runtime.hpp"

#include <algorithm>

#include "util/parallel_for.hpp"

namespace varnex::runtime {

namespace {

// The fewest threads of each pool however few the cores (why: runtime.hpp).
constexpr std::size_t kMinWorkerThreads = 16;
constexpr std::size_t kMinBlockingThreads = 8;

}  // namespace

PoolSizes default_pool_sizes() {
  const std::size_t cores = usable_cores();
  return {std::max(kMinWorkerThreads, 2 * cores), std::max(kMinBlockingThreads, cores)};
}

Runtime::Runtime(RecentErrorLog& failures, PoolSizes sizes)
    : blocking_("blocking", sizes.blocking, failures), workers_("worker", sizes.workers, failures) {}

}  // namespace varnex::runtime
