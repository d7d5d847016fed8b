// Input echoed in an error text (a command name, a value of the wrong kind,
// an unknown tag) is cut and marked, so a flood sent in never comes back whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace varnex {

inline constexpr std::size_t kEchoLimit = 200;

// The text itself up to kEchoLimit bytes; longer, its first kEchoLimit bytes
// (backed off to a whole UTF-8 character) and "… (N bytes in all)".
std::string echo_cut(std::string_view text);

}  // namespace varnex
