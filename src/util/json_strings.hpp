// The text elements of a free JSON array, for readers that take a list of
// paths or notes without failing on a stray element.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace varnex {

// Copies every string element in order; other elements, and a value that is
// not an array, give nothing. Never fails.
std::vector<std::string> collect_json_strings(const nlohmann::json& array);

}  // namespace varnex
