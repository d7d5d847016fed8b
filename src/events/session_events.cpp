/*
 * Checks, posts and records session events. An event from the page must be of a listed kind before
 * it reaches the shared recording path, which tries a platform post first and then appends the
 * local line, so the line can carry the id the platform gave. The end of a sync conflict takes the
 * same path, after settling the journal and then the phase. The log's sequence counter, the
 * journal and the phase are shared through the session core.
 */
#include "events/session_events.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "events/event_log.hpp"
#include "command/command_row.hpp"
#include "sim_api/sim_calls.hpp"
#include "util/time.hpp"

namespace varnex::events {
namespace {

// The stated size must match the entries: a larger one would leave empty views at the end, and an
// empty kind would then pass the check.
constexpr std::array<std::string_view, 7> kPageKinds = {
    "tests_run",     "brief_opened",           "message_sent",          "task_reopened",
    "task_completed", "milestone_acknowledged", "curveball_acknowledged",
};

constexpr std::array<std::string_view, 17> kPlatformTypes = {
    "row_flagged",       "notes_edited",      "table_sorted",        "step_toggled",        "task_reopened",
    "rule_reviewed",     "task_completed",    "table_filtered",      "resource_opened",     "ticket_selected",
    "workspace_action",  "decision_selected", "evidence_selected",   "resource_downloaded", "deliverable_revised",
    "curveball_acknowledged", "deliverable_field_edited",
};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

}  // namespace

bool is_page_event_kind(std::string_view kind) { return listed(kPageKinds, kind); }
bool is_platform_event_type(std::string_view event_type) { return listed(kPlatformTypes, event_type); }

Result<sim::EventResponse> post_session_event(auth::AuthContext& auth, const platform::PlatformClient& client,
                                              std::string_view session_id, const EventPost& post) {
  // Refused before a request is made, so a mapping that yields an unlisted type costs no round
  // trip; record_session_event drops this error like any other from the post.
  if (!is_platform_event_type(post.eventType)) {
    return fail(AppError::execution(fmt::format("event type not allowed by platform: {}", post.eventType)));
  }
  auto sent = sim_api::send_authorized(auth, client, "POST", sim_api::session_path(session_id, "/events"),
                                        json::to_json_text(post));
  if (!sent) return fail(sent.error());
  if (sent->status == 409) return fail(AppError::execution("session is not active"));
  auto reply = platform::check_platform_reply(auth, std::move(*sent), "record event");
  if (!reply) return fail(reply.error());
  return platform::read_reply<sim::EventResponse>(*reply, "bad event response");
}

Result<std::uint64_t> record_session_event(auth::AuthContext& auth, session::SessionCore& core, std::string_view kind,
                                           const nlohmann::json& payload) {
  Event event;
  event.kind = std::string(kind);
  event.payload = payload;
  // Each of the three conditions only decides whether a post is tried. When one fails, or the post
  // does, platform_event_id stays as the new Event left it and the line is still appended.
  if (core.state.require_active_session()) {
    if (auto post = map_event_kind(kind, payload)) {
      if (auto session_id = core.state.get_platform_session_id()) {
        // Best effort: the local line is what counts.
        if (auto answer = post_session_event(auth, platform::new_platform_client(), *session_id, *post)) {
          event.platform_event_id = std::move(answer->id);
        }
      }
    }
  }
  // Read after the post has returned, and the number is taken later still, under the log's lock.
  // Two events recorded at once are therefore numbered in the order they reach the log, not the
  // order they were raised.
  event.ts = rfc3339(core.state.clock());
  return append_event_line(core.state, core.seq, std::move(event));
}

Result<std::uint64_t> append_event(auth::AuthContext& auth, session::SessionCore& core, const FrontendEvent& event) {
  if (!is_page_event_kind(event.kind)) {
    return fail(AppError::execution(fmt::format("event kind not allowed: {}", event.kind)));
  }
  return record_session_event(auth, core, event.kind, event.payload);
}

void record_sync_conflict_resolved(auth::AuthContext& auth, session::SessionCore& core, AppHandle* app,
                                   std::string_view strategy, nlohmann::json payload, const DropMarks& drop_marks) {
  const std::uint64_t revision = core.state.get_server_revision();
  bool marks_left = false;
  (void)core.sync.update([&](sync::Journal& journal) {
    if (drop_marks) {
      drop_marks(journal.dirty_paths);
    } else {
      journal.dirty_paths.clear();
    }
    // Carried out of the journal's update to choose the phase below. With marks a and b of which
    // drop_marks drops a, b remains and a conflict becomes saved_local; with none left it becomes
    // synced.
    marks_left = !journal.dirty_paths.empty();
    journal.last_synced_rev = revision;
    journal.attempts = 0;
    journal.last_error.reset();
    journal.conflict_server_rev.reset();
    journal.last_synced_at = rfc3339(core.state.clock());
  });
  core.sync.with_phase([&](SyncPhase& phase) {
    // A phase that is no longer conflict was set by someone else and is left alone.
    if (phase == SyncPhase::conflict) phase = marks_left ? SyncPhase::saved_local : SyncPhase::synced;
  });
  // Indexing an array or a string by key would throw, so any other shape is replaced by an empty
  // object. A "strategy" already in the payload is overwritten.
  if (!payload.is_object()) payload = nlohmann::json::object();
  payload["strategy"] = std::string(strategy);
  (void)record_session_event(auth, core, "sync_conflict_resolved", payload);
  core.sync.emit_sync_changed(app);
}

// The handlers keep references to core and auth, so both must outlive the table.
void register_session_event_commands(CommandTable& table, session::SessionCore& core, auth::AuthContext& auth) {
  // The body writes the array itself, a line at a time, so the log is never
  // held as records as well as text.
  table.add(sync_command(
      "get_events", with_args(), [&core] { return get_events(core.state, core.seq); }, WriteJsonText{}));
  table.add(async_command("append_event", with_args(args::record<FrontendEvent>("event")),
                          [&core, &auth](const FrontendEvent& event) { return append_event(auth, core, event); }));
}

}  // namespace varnex::events
