// Small tests on file names that the folder scans share.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "util/ascii.hpp"

namespace varnex {

// The text with A to Z lowered, nothing else changed.
inline std::string ascii_lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// The text after the last ".", or none when there is no "." or the only
// one starts the name.
inline std::optional<std::string_view> name_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// Whether a fixed table holds the value, compared exactly.
template <std::size_t N>
bool table_holds(const std::array<std::string_view, N>& table, std::string_view value) {
  return std::find(table.begin(), table.end(), value) != table.end();
}

}  // namespace varnex
