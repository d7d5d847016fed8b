// The changes of the session that reach beyond the state into its files, the
// sync journal and the recovery outcome: joining, submission, sign-out.
#pragma once

#include <optional>
#include <string>

#include "records/sim/sim_records.hpp"
#include "session/session_core.hpp"

namespace varnex {
class RecentErrorLog;
}

namespace varnex::session {

// Fills the state from the fetched session; run by the caller inside
// SessionState::update, so the whole change is seen at once. Leaves the
// workspace folder and the revisions as they are.
void apply_joined_session(SessionFields& fields, std::string platform_session_id, std::optional<std::string> title,
                          std::optional<std::string> organization, const sim::FullSession& session);

// After the platform took the submission: submitted, journal emptied, lock
// released, record persisted. Never fails: a record that cannot be written
// goes to `errors`.
void mark_session_submitted(SessionCore& core, RecentErrorLog& errors);

// At sign-out: lock and pointer removed, the state and the recovery outcome
// back to their start. The workspace stays on disk. Never fails.
void clear_session_state(SessionCore& core);

}  // namespace varnex::session
