// Pushing the workspace to the platform (sync_now) and ending a conflict
// with the platform's newer state (resolve_sync_conflict).
//
// One lock serialises both commands: a second call waits for the first and
// then works from the state it left, so only one state save of the
// workspace is on the wire at a time and no two runs send the same base
// revision.
#pragma once

#include <mutex>
#include <string_view>

#include "error/app_error.hpp"
#include "command/command_table.hpp"
#include "records/session_forms.hpp"
#include "session/session_core.hpp"

namespace varnex::auth {
class AuthContext;
}

namespace varnex {
class AppHandle;
}

namespace varnex::sync {

// Sends the whole workspace when something is dirty or the last push failed.
// A platform failure or a conflict is no command failure: both end in the
// summary. In the `conflict` phase nothing is sent: the platform's newer
// state is replaced only by the candidate's choice.
Result<SyncSummary> sync_now(auth::AuthContext& auth, session::SessionCore& core, AppHandle* app);

// "take_remote" or "keep_local", only in the `conflict` phase.
Result<SyncSummary> resolve_sync_conflict(auth::AuthContext& auth, session::SessionCore& core, AppHandle* app,
                                          std::string_view strategy);

// At start-up: a take of the platform's copy that a run killed part way
// left recorded is finished (true), so no save lands on a half-taken
// workspace and "Keep my version" never sends the platform's text as the
// candidate's. False when there is none; a failure leaves it recorded, with
// saves refused, for "Use server version" to finish.
Result<bool> finish_interrupted_take(auth::AuthContext& auth, session::SessionCore& core, AppHandle* app);

// The lock a push and a conflict resolution hold for their whole run. Any
// other save of the workspace state holds it too, so no push moves the
// server revision between that save's read of it and its answer.
[[nodiscard]] std::unique_lock<std::mutex> hold_sync_runs(session::SessionCore& core);

void register_sync_push_commands(CommandTable& table, session::SessionCore& core, auth::AuthContext& auth);

}  // namespace varnex::sync
