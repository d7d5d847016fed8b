#include "runtime/runtime.hpp"

#include <algorithm>

#include "util/parallel_for.hpp"

namespace varnex::runtime {

PoolSizes default_pool_sizes() {
  const std::size_t cores = usable_cores();
  return {std::max<std::size_t>(16, 2 * cores), std::max<std::size_t>(8, cores)};
}

Runtime::Runtime(RecentErrorLog& failures, PoolSizes sizes)
    : blocking_("blocking", sizes.blocking, failures), workers_("worker", sizes.workers, failures) {}

}  // namespace varnex::runtime
