// Reading single values out of the platform's free JSON answers (the
// authored view, a refusal's current copy), and the request paths of the
// authored-task commands.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace varnex::task::authored::detail {

// The value at a path of object members, or null when a step is missing or
// not an object.
inline const nlohmann::json* value_at(const nlohmann::json& root, std::initializer_list<std::string_view> keys) {
  const nlohmann::json* at = &root;
  for (const auto key : keys) {
    if (!at->is_object()) return nullptr;
    const auto it = at->find(key);
    if (it == at->end()) return nullptr;
    at = &*it;
  }
  return at;
}

// A whole number without sign, fraction or exponent that fits in 64 bits.
inline std::optional<std::uint64_t> unsigned_at(const nlohmann::json& root,
                                                std::initializer_list<std::string_view> keys) {
  const auto* at = value_at(root, keys);
  if (at == nullptr || !at->is_number_unsigned()) return std::nullopt;
  return at->get<std::uint64_t>();
}

inline const nlohmann::json* array_at(const nlohmann::json& root, std::initializer_list<std::string_view> keys) {
  const auto* at = value_at(root, keys);
  return at != nullptr && at->is_array() ? at : nullptr;
}

inline std::string authored_path(std::string_view id, std::string_view suffix = {}) {
  return fmt::format("/api/eng/attempts/{}/authored{}", id, suffix);
}

}  // namespace varnex::task::authored::detail
