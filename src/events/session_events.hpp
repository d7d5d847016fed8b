// The session events the page and the sync record: the page's own kinds,
// and the platform copy of an event, which is best effort: a failed post is
// dropped and the local line is written all the same.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "error/app_error.hpp"
#include "command/command_table.hpp"
#include "platform/platform_client.hpp"
#include "records/argument_records.hpp"
#include "records/session_forms.hpp"
#include "records/sim/sim_records.hpp"
#include "session/session_core.hpp"

namespace varnex::auth {
class AuthContext;
}

namespace varnex {
class AppHandle;
}

namespace varnex::events {

// The kinds append_event takes from the page, compared byte for byte.
bool is_page_event_kind(std::string_view kind);
// The event types the platform's event endpoint takes.
bool is_platform_event_type(std::string_view event_type);

// POST "/api/sim/sessions/{id}/events": a 409 is Execution "session is not
// active", checked before the common reply check labelled "record event".
Result<sim::EventResponse> post_session_event(auth::AuthContext& auth, const platform::PlatformClient& client,
                                              std::string_view session_id, const EventPost& post);

// Numbers the event, posts its platform copy while the session is active and
// the kind has one (any failure of the post is dropped), then appends the
// line; NoSession without a workspace. The event's number.
Result<std::uint64_t> record_session_event(auth::AuthContext& auth, session::SessionCore& core, std::string_view kind,
                                           const nlohmann::json& payload);

// The command append_event: a page kind only, then record_session_event.
Result<std::uint64_t> append_event(auth::AuthContext& auth, session::SessionCore& core, const FrontendEvent& event);

// Which dirty marks a resolution drops, decided under the journal's lock.
using DropMarks = std::function<void(std::vector<std::string>& dirty_paths)>;

// The end of a resolved sync conflict: the journal back to synced, the phase
// out of `conflict`, the event "sync_conflict_resolved" with the strategy
// and "sync-changed". Every dirty mark goes, or those `drop_marks` drops: a
// save made while the resolution ran keeps its mark, and the phase is then
// `saved_local`. Never fails.
void record_sync_conflict_resolved(auth::AuthContext& auth, session::SessionCore& core, AppHandle* app,
                                   std::string_view strategy, nlohmann::json payload,
                                   const DropMarks& drop_marks = {});

// get_events (synchronous, main thread) and append_event.
void register_session_event_commands(CommandTable& table, session::SessionCore& core, auth::AuthContext& auth);

}  // namespace varnex::events
