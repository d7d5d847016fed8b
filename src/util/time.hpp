// Time stamps as stored everywhere: UTC, RFC 3339, offset "+00:00".
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "util/clock.hpp"

namespace varnex {

// Fraction digits: none, 3, 6 or 9, as many as the value needs.
std::string format_rfc3339(std::chrono::system_clock::time_point tp);
// The clock's wall time so formatted: every stored time stamp reads the
// clock it is handed, so tests can fix it.
std::string rfc3339(const Clock& clock);
// The clock's wall time with exactly three fraction digits and "Z":
// "2026-03-01T09:15:02.048Z" (the project links' form).
std::string rfc3339_millis(const Clock& clock);

// Whole milliseconds of the monotonic clock since `start`, rounded down: the
// form of every duration shown to the page.
std::uint64_t whole_ms_since(std::chrono::steady_clock::time_point start);

}  // namespace varnex
