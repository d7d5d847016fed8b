/*
 * Registers three argument-free reads of the session core; the handlers capture it by reference,
 * so it must outlive the table.
 */
#include "session/session_commands.hpp"

#include "command/command_row.hpp"

namespace varnex::session {

void register_session_commands(CommandTable& table, SessionCore& core) {
  table.add(sync_command(
      "session_status", with_args(), [&core] { return core.state.snapshot_session(); }, json::WriteResult{}));
  // The handler already returns JSON text, hence a different writer from its neighbours.
  table.add(sync_command(
      "recovery_status", with_args(), [&core] { return recovery_status(core); }, WriteJsonText{}));
  table.add(sync_command(
      "sync_status", with_args(), [&core] { return core.sync.sync_status(); }, json::WriteResult{}));
}

}  // namespace varnex::session
