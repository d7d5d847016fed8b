// The command rows of agent capture sessions.
#include "capture_sessions/capture_sessions.hpp"
#include "command/command_row.hpp"

namespace varnex::capture_sessions {

void register_capture_commands(CommandTable& table, auth::AuthContext& auth) {
  const json::WriteResult as_record;
  // These two rows read local files and need no sign-in, so they capture nothing.
  table.add(sync_command("capture_list_sessions", with_args(), [] { return capture_list_sessions(); }, as_record));
  table.add(sync_command("cli_link_state", with_args(), [] { return cli_link_state(); }, as_record));
  // Async because it waits on the network. The handler keeps a reference to auth, which must
  // outlive the table's use of it.
  table.add(async_command("capture_session_cards", with_args(args::text("serverSessionId")),
                          [&auth](const std::string& id) { return capture_session_cards(auth, id); }));
}

}  // namespace varnex::capture_sessions
