/*
 * Lifts the soft open-file limit with one setrlimit call, skipped when it already equals the hard
 * limit.
 */
#include "os/open_file_limit.hpp"

#include <sys/resource.h>

namespace varnex::os {

bool raise_open_file_limit() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_cur == limit.rlim_max) return true;
  limit.rlim_cur = limit.rlim_max;
  return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

}  // namespace varnex::os
