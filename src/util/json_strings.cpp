/*
 * Keeps the strings of a JSON array; the array test comes first because a loop over an object
 * would visit its values.
 */
#include "util/json_strings.hpp"

namespace varnex {

std::vector<std::string> collect_json_strings(const nlohmann::json& array) {
  std::vector<std::string> out;
  if (!array.is_array()) return out;
  for (const auto& item : array) {
    if (item.is_string()) out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace varnex
