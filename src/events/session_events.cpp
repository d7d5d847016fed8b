#include "events/session_events.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "platform/sim_calls.hpp"

namespace varnex::events {
namespace {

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

Result<EventResponse> post_session_event(const platform::PlatformClient& client, std::string_view session_id,
                                         const EventPost& post) {
  if (!is_platform_event_type(post.eventType)) {
    return fail(AppError::execution(fmt::format("event type not allowed by platform: {}", post.eventType)));
  }
  auto sent = platform::send_authorized(client, "POST", platform::session_path(session_id, "/events"),
                                        json::to_json_text(post));
  if (!sent) return fail(sent.error());
  if (sent->status == 409) return fail(AppError::execution("session is not active"));
  auto reply = platform::check_platform_reply(std::move(*sent), "record event");
  if (!reply) return fail(reply.error());
  return platform::read_reply<EventResponse>(*reply, "bad event response");
}

}  // namespace varnex::events
