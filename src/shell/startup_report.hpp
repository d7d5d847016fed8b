// For the start-up benchmark (scripts/bench-startup.sh): when the variable
// VARNEX_STARTUP_REPORT holds the CLOCK_MONOTONIC time of the launch in
// nanoseconds, the first reply to the page writes "first reply after N ms"
// to standard error. Without the variable nothing happens.
#pragma once

#include <time.h>

#include <cstdio>
#include <cstdlib>

namespace varnex::shell {

// `reported`: the caller's own record that the first reply went out.
inline void report_first_reply(bool& reported) {
  if (reported) return;
  reported = true;
  const char* start = std::getenv("VARNEX_STARTUP_REPORT");
  if (start == nullptr || *start == '\0') return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const long long now_ns = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
  const long long elapsed_ns = now_ns - std::atoll(start);
  std::fprintf(stderr, "first reply after %.1f ms\n", static_cast<double>(elapsed_ns) / 1e6);
  std::fflush(stderr);
}

}  // namespace varnex::shell
