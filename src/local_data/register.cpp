/*
 * Adds the four local-data commands to the command table. Each is a synchronous handler that calls
 * its function with the shared application state, or just its engineering folders, and has the
 * result written as JSON.
 */
#include "command/command_row.hpp"
#include "local_data/local_data.hpp"

namespace varnex::local_data {

void register_local_data_commands(CommandTable& table, AppState& app_state) {
  using namespace args;
  // The handlers copy this pointer and not the state, so app_state must outlive the table.
  const AppState* state = &app_state;
  const json::WriteResult as_json;

  table.add(sync_command("settings_storage", with_args(), [state] { return settings_storage(*state); }, as_json));
  table.add(sync_command("settings_clear_collections", with_args(),
                         [state] { return settings_clear_collections(*state); }, as_json));
  table.add(sync_command(
      "eng_authored_frozen", with_args(text("attemptId")),
      [state](const std::string& id) { return eng_authored_frozen(*state, id); }, as_json));
  table.add(sync_command("eng_authored_local_receipts", with_args(),
                         [state] { return eng_authored_local_receipts(state->eng_dirs); }, as_json));
}

}  // namespace varnex::local_data
