#include "diagnostics/recent_errors.hpp"

#include <deque>
#include <mutex>

#include "error/app_error.hpp"
#include "util/time.hpp"

namespace varnex {
namespace {

struct Log {
  std::mutex mutex;
  std::deque<RecentError> entries;
};

Log& log() {
  static Log instance;
  return instance;
}

}  // namespace

void record_recent_error(std::string_view code, std::string_view message) {
  // Everything but the queue operation happens outside the lock.
  RecentError entry{
      .ts = now_rfc3339(),
      .code = std::string(code),
      .ref = std::string(reference_for_code(code)),
      .message = redact_secrets(message),
  };
  Log& l = log();
  std::lock_guard lock(l.mutex);
  while (l.entries.size() >= kRecentErrorCapacity) l.entries.pop_front();
  l.entries.push_back(std::move(entry));
}

std::vector<RecentError> recent_errors_snapshot() {
  Log& l = log();
  std::lock_guard lock(l.mutex);
  return {l.entries.begin(), l.entries.end()};
}

}  // namespace varnex
