// The platform's desktop answers: the account-service configuration and the
// supported client versions. Both camelCase.
#pragma once

#include <optional>
#include <string>

#include "records/json/json.hpp"

namespace varnex::records {

// Declares two answers as plain structs, each paired with a json_declaration that ties its members
// to JSON names and says which may be missing. The configuration is refused unless both texts are
// there, while the version answer can be read from an empty object.
struct ConfigResponse {
  std::string supabaseUrl;
  std::string supabaseAnonKey;
};
constexpr auto json_declaration(json::tag<ConfigResponse>) {
  using R = ConfigResponse;
  return json::record<R>("ConfigResponse",  //
                         json::field<&R::supabaseUrl>("supabaseUrl", json::required),
                         json::field<&R::supabaseAnonKey>("supabaseAnonKey", json::required));
}

// Every field defaults to absent.
struct VersionDeclaration {
  std::optional<std::string> minSupportedVersion;
  std::optional<std::string> latestVersion;
  std::optional<std::string> downloadUrl;
};
constexpr auto json_declaration(json::tag<VersionDeclaration>) {
  using R = VersionDeclaration;
  // Defaulted members may be missing or null, and either way the optional stays empty. When
  // written, an empty one appears as null, since omit_absent is not set.
  return json::record<R>("VersionDeclaration",  //
                         json::field<&R::minSupportedVersion>("minSupportedVersion", json::defaulted),
                         json::field<&R::latestVersion>("latestVersion", json::defaulted),
                         json::field<&R::downloadUrl>("downloadUrl", json::defaulted));
}

}  // namespace varnex::records
