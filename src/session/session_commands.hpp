// The session module's rows of the command table: the reads of its state.
#pragma once

#include "command/command_table.hpp"
#include "session/session_core.hpp"

namespace varnex::session {

// session_status, recovery_status and sync_status: synchronous, main thread.
void register_session_commands(CommandTable& table, SessionCore& core);

}  // namespace varnex::session
