// The command rows of the profile.
#include "command/command_row.hpp"
#include "profile/profile.hpp"

namespace varnex::profile {

// Fills the command table with the profile rows, each of which passes its arguments in the listed
// order to one profile function and hands back that function's Result. The handlers hold auth by
// reference, so it must outlive every call made through the table.
void register_profile_commands(CommandTable& table, auth::AuthContext& auth) {
  using namespace args;
  const json::WriteResult as_record;
  table.add(async_command(
      "profile_overview", with_args(), [&auth] { return profile_overview(auth); }, as_record));
  table.add(async_command(
      "get_profile", with_args(), [&auth] { return get_profile(auth); }, as_record));
  table.add(async_command(
      "update_profile", with_args(text("displayName"), text("headline"), text("role")),
      [&auth](const std::string& name, const std::string& headline, const std::string& role) {
        return update_profile(auth, name, headline, role);
      },
      as_record));
  table.add(async_command(
      "get_passport", with_args(), [&auth] { return get_passport(auth); }, as_record));
}

}  // namespace varnex::profile
