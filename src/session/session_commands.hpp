// The session module's rows of the command table.
#pragma once

#include "command/command_table.hpp"
#include "session/session_core.hpp"

namespace varnex::session {

// session_status, recovery_status, get_events, list_files, read_file,
// write_file, sync_status and diagnostics: synchronous, main thread.
void register_session_commands(CommandTable& table, SessionCore& core);

}  // namespace varnex::session
