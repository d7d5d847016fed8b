/*
 * Keeps a bounded queue of redacted failures behind a mutex, which writers and snapshot readers
 * share.
 */
#include "diagnostics/recent_errors.hpp"

#include "error/app_error.hpp"
#include "util/time.hpp"

namespace varnex {

void RecentErrorLog::record(std::string_view code, std::string_view message) {
  // Everything but the queue operation happens outside the lock.
  RecentError entry{
      .ts = rfc3339(clock_),
      .code = std::string(code),
      .ref = std::string(reference_for_code(code)),
      .message = redact_secrets(message),
  };
  // Room is made before the push, so with 25 entries held, a 26th drops the oldest and the size
  // never passes the capacity.
  std::lock_guard lock(mutex_);
  while (entries_.size() >= kRecentErrorCapacity) entries_.pop_front();
  entries_.push_back(std::move(entry));
}

std::vector<RecentError> RecentErrorLog::snapshot() const {
  std::lock_guard lock(mutex_);
  return {entries_.begin(), entries_.end()};
}


}  // namespace varnex
