// The in-memory log of recent failures, with secrets redacted. There are no
// log files; diagnostics report this log. One belongs to the process's core
// and is handed to whoever records into it, built on the core's clock, which
// stamps each entry. Safe to use from any thread.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "util/clock.hpp"

namespace varnex {

struct RecentError {
  std::string ts;
  std::string code;
  std::string ref;
  std::string message;
};

inline constexpr std::size_t kRecentErrorCapacity = 25;

class RecentErrorLog {
 public:
  // `clock` must outlive the log.
  explicit RecentErrorLog(const Clock& clock) : clock_(clock) {}

  // Records one entry (redacted copy of the message), dropping the oldest
  // past the capacity; cannot fail.
  void record(std::string_view code, std::string_view message);
  // A copy of the log, oldest first.
  std::vector<RecentError> snapshot() const;

 private:
  const Clock& clock_;
  mutable std::mutex mutex_;
  std::deque<RecentError> entries_;
};


// Replaces the values after known secret keys and bearer tokens by "[redacted]".
std::string redact_secrets(std::string_view text);

}  // namespace varnex
