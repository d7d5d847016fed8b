// The platform's answers that the authored-task commands hand to the page
// unchanged: one member taken whole, whatever its JSON type.
#pragma once

#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "error/app_error.hpp"

namespace varnex::task::authored::detail {

// The member's value when the answer is an object holding it; else Platform
// "{label}: unexpected response (no {member})".
inline Result<nlohmann::json> take_member(nlohmann::json answer, std::string_view label, std::string_view member) {
  if (answer.is_object()) {
    const auto it = answer.find(member);
    if (it != answer.end()) return std::move(*it);
  }
  return fail(AppError::platform(fmt::format("{}: unexpected response (no {})", label, member)));
}

}  // namespace varnex::task::authored::detail
