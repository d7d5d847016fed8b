// The start of a joined, consented session: the checks that can fail on the
// computer alone come before the platform's timer starts, and the page
// follows each step through "provision-progress".
#pragma once

#include "error/app_error.hpp"
#include "command/command_table.hpp"
#include "session/session_core.hpp"
#include "version/version_check.hpp"

namespace varnex::auth {
class AuthContext;
}

namespace varnex {
class AppHandle;
}

namespace varnex::session_setup {

// Steps "version", "preflight", "fetch", "runtime", "start", "materialize".
// Every failure before the end leaves the session joined. A second start
// while one is under way is refused: it would restart the platform's timer.
Result<session::SessionStatusView> begin_session(auth::AuthContext& auth, session::SessionCore& core,
                                                 version::VersionCheckCache& versions, AppHandle* app);

void register_session_start_commands(CommandTable& table, session::SessionCore& core,
                                     version::VersionCheckCache& versions, auth::AuthContext& auth);

}  // namespace varnex::session_setup
