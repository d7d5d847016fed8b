/*
 * Answers the settings_info command: the handler turns an empty stored folder into no folder,
 * settings_info builds the record, and app_info_to_json writes it out as JSON.
 */
#include "platform/app_info.hpp"

#include "command/command_row.hpp"
#include "platform/platform_client.hpp"
#include "records/json/json.hpp"
#include "util/unicode.hpp"

namespace varnex::platform {

AppInfo settings_info(const std::optional<std::filesystem::path>& app_data_folder) {
  AppInfo info{.serverUrl = platform_base_url(), .appVersion = std::string(kAppVersion), .dataFolder = {}};
  if (app_data_folder) info.dataFolder = utf8_lossy(app_data_folder->string());
  return info;
}

std::string app_info_to_json(const AppInfo& info) { return json::to_json_text(info); }

void register_platform_commands(CommandTable& table, AppState& state) {
  table.add(sync_command(
      "settings_info", with_args(),
      [&state] {
        // Read each time the command runs, because the lambda holds state by reference; state must
        // outlive the registered command.
        const auto& folder = state.folders.app_data;
        return settings_info(folder.empty() ? std::nullopt : std::optional<std::filesystem::path>(folder));
      },
      app_info_to_json));
}

}  // namespace varnex::platform
