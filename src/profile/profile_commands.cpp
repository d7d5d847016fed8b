// The command rows of the profile.
#include "command/command_row.hpp"
#include "profile/profile.hpp"

namespace varnex::profile {

void register_profile_commands(CommandTable& table) {
  using namespace args;
  const json::WriteResult as_record;
  table.add(async_command("profile_overview", with_args(), [] { return profile_overview(); }, as_record));
  table.add(async_command("get_profile", with_args(), [] { return get_profile(); }, as_record));
  table.add(async_command(
      "update_profile", with_args(text("displayName"), text("headline"), text("role")),
      [](const std::string& name, const std::string& headline, const std::string& role) {
        return update_profile(name, headline, role);
      },
      as_record));
  table.add(async_command("get_passport", with_args(), [] { return get_passport(); }, as_record));
}

}  // namespace varnex::profile
