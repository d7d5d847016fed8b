// The in-memory log of recent failures, with secrets redacted. There are no
// log files; diagnostics report this log. Safe to call from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace varnex {

struct RecentError {
  std::string ts;
  std::string code;
  std::string ref;
  std::string message;
};

inline constexpr std::size_t kRecentErrorCapacity = 25;

// Records one entry (redacted copy of the message); cannot fail.
void record_recent_error(std::string_view code, std::string_view message);

// A copy of the log, oldest first.
std::vector<RecentError> recent_errors_snapshot();

// Replaces the values after known secret keys and bearer tokens by "[redacted]".
std::string redact_secrets(std::string_view text);

}  // namespace varnex
