// The candidate's short profile: what the profile form edits.
#pragma once

#include <string>

#include "records/json/json.hpp"

namespace varnex::records::profile {

// Carries three profile texts between C++ and JSON: json_declaration binds each member to the key
// of the same spelling, and a key left out leaves its string empty, just like one sent as empty.
struct EngineerProfileView {
  std::string displayName;
  std::string headline;
  std::string role;

  bool operator==(const EngineerProfileView&) const = default;
};

constexpr auto json_declaration(json::tag<EngineerProfileView>) {
  using R = EngineerProfileView;
  return json::record<R>("EngineerProfileView",
      json::field<&R::displayName>("displayName", json::defaulted),
      json::field<&R::headline>("headline", json::defaulted),
      json::field<&R::role>("role", json::defaulted));
}

}  // namespace varnex::records::profile
