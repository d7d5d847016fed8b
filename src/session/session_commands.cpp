#include "session/session_commands.hpp"

#include "command/command_row.hpp"
#include "session/diagnostics_report.hpp"
#include "workspace/workspace_files.hpp"

namespace varnex::session {

void register_session_commands(CommandTable& table, SessionCore& core) {
  table.add(sync_command(
      "session_status", with_args(), [&core] { return core.state.snapshot_session(); }, json::WriteResult{}));
  table.add(sync_command(
      "recovery_status", with_args(), [&core] { return recovery_status(core.recovery); }, WriteJsonText{}));
  table.add(sync_command(
      "get_events", with_args(), [&core] { return events::get_events(core.state, core.seq); }, json::WriteResult{}));
  table.add(sync_command(
      "list_files", with_args(), [&core] { return workspace::list_files(core); }, json::WriteResult{}));
  table.add(sync_command(
      "read_file", with_args(args::text("path")),
      [&core](std::string path) { return workspace::read_file(core, path); }, json::WriteResult{}));
  table.add(sync_command(
      "write_file", with_args(args::record<WriteRequest>("req", json::read_argument<WriteRequest>)),
      [&core](WriteRequest req) { return workspace::write_file(core, req); }, json::WriteResult{}));
  table.add(sync_command(
      "sync_status", with_args(), [&core] { return core.sync.sync_status(); }, json::WriteResult{}));
  table.add(sync_command("diagnostics", with_args(), [&core] { return diagnostics(core); }, WriteJsonText{}));
}

}  // namespace varnex::session
