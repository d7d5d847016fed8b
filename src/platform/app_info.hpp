// Command settings_info: which platform the client talks to, its version and
// where it keeps its data.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "command/app_state.hpp"
#include "command/command_table.hpp"
#include "records/json/json.hpp"

namespace varnex::platform {

struct AppInfo {
  std::string serverUrl;
  std::string appVersion;
  std::optional<std::string> dataFolder;  // display text; none before the set-up hook
};
constexpr auto json_declaration(json::tag<AppInfo>) {
  using R = AppInfo;
  return json::record<R>("AppInfo", json::field<&R::serverUrl>("serverUrl", json::required),
                         json::field<&R::appVersion>("appVersion", json::required),
                         json::field<&R::dataFolder>("dataFolder", json::optional));
}

AppInfo settings_info(const std::optional<std::filesystem::path>& app_data_folder);

// {"serverUrl":…,"appVersion":…,"dataFolder":…|null}
std::string app_info_to_json(const AppInfo& info);

void register_platform_commands(CommandTable& table, AppState& state);

}  // namespace varnex::platform
