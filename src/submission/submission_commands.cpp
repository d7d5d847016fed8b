/*
 * Binds the submit and get_receipt commands to their functions and turns the receipts they return
 * into JSON.
 */
#include "command/command_row.hpp"
#include "submission/submission.hpp"

namespace varnex::submission {

void register_submission_commands(CommandTable& table, session::SessionCore& core, RecentErrorLog& errors,
                                  auth::AuthContext& auth) {
  // The handler keeps references, so core, errors and auth must outlive the table; async because
  // submit blocks on the network.
  table.add(async_command(
      "submit", with_args(args::json_value("handoff"), args::flag("externalAiDisclosed")),
      [&core, &errors, &auth](const nlohmann::json& handoff, bool disclosed) {
        return submit(auth, core, errors, handoff, disclosed);
      },
      receipt_to_json));
  table.add(sync_command(
      "get_receipt", with_args(), [&core] { return get_receipt(core.state); }, receipt_to_json));
}

}  // namespace varnex::submission
