// The signed-in candidate's own profile: the profile overview, the short
// profile card (read and saved) and the summary of the Passport export. One
// request per command; nothing is kept.
//
// Threads: every command runs on a worker and blocks on the network;
// summarize_passport_export is a pure function.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "command/command_table.hpp"
#include "error/app_error.hpp"
#include "records/passport/passport.hpp"
#include "records/profile/engineer_profile_view.hpp"
#include "records/profile/overview.hpp"

namespace varnex::auth {
class AuthContext;
}

namespace varnex::profile {

using records::passport::PassportProject;
using records::passport::PassportSummary;
using records::profile::EngineerProfileView;
using records::profile::ProfileOverview;

inline constexpr std::string_view kProfileSchema = "varnex.desktop-profile.v1";
inline constexpr std::size_t kDisplayNameMaxChars = 80;

// The overview reply read as a ProfileOverview when its "schema" is the one
// this client reads.
Result<ProfileOverview> check_profile_schema(const nlohmann::json& reply);
// Never fails: what is missing or of another kind gives the field's default.
PassportSummary summarize_passport_export(const nlohmann::json& reply);

Result<ProfileOverview> profile_overview(auth::AuthContext& auth);
// None when the platform has no profile (404) or the reply holds none.
Result<std::optional<EngineerProfileView>> get_profile(auth::AuthContext& auth);
Result<EngineerProfileView> update_profile(auth::AuthContext& auth, std::string_view display_name,
                                           std::string_view headline, std::string_view role);
// None when there is no Passport yet (404).
Result<std::optional<PassportSummary>> get_passport(auth::AuthContext& auth);

void register_profile_commands(CommandTable& table, auth::AuthContext& auth);

}  // namespace varnex::profile
