// Time stamps as stored everywhere: UTC, RFC 3339, offset "+00:00".
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace varnex {

// Fraction digits: none, 3, 6 or 9, as many as the value needs.
std::string format_rfc3339(std::chrono::system_clock::time_point tp);
std::string now_rfc3339();

// Whole milliseconds of the monotonic clock since `start`, rounded down: the
// form of every duration shown to the page.
std::uint64_t whole_ms_since(std::chrono::steady_clock::time_point start);

}  // namespace varnex
