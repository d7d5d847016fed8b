// Free JSON values read from text with their repeated keys noted, for input
// in which any repeat must fail (a call's arguments) while what the input
// is (its command's name) can still be read.
//
// Thread safety: pure functions of their arguments.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/json/json.hpp"

namespace varnex::json {

// The first key that an object repeats: the steps to that object from the
// top (an object's key, or none for an array element), the key, and the
// failure it makes, "duplicate field `{}`" with the repeat's position.
struct RepeatedKey {
  std::vector<std::optional<std::string>> path;
  std::string key;
  JsonReadError error;
};

// A free JSON value from text, the first repeated key noted in `repeated`
// (none when there is none); the value keeps the last of the two.
std::expected<nlohmann::json, JsonReadError> read_json_value(std::string_view text,
                                                            std::optional<RepeatedKey>& repeated);

}  // namespace varnex::json
