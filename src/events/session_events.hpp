// The session events the page and the sync record: the page's own kinds,
// and the platform copy of an event, which is best effort: a failed post is
// dropped and the local line is written all the same.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "diagnostics/app_error.hpp"
#include "platform/platform_client.hpp"
#include "records/session_forms.hpp"

namespace varnex::events {

// The kinds append_event takes from the page, compared byte for byte.
bool is_page_event_kind(std::string_view kind);
// The event types the platform's event endpoint takes.
bool is_platform_event_type(std::string_view event_type);

// The id of the answer to an event post.
struct EventResponse {
  std::string id;
  bool duplicate = false;
};
constexpr auto json_declaration(json::tag<EventResponse>) {
  using R = EventResponse;
  return json::record<R>("EventResponse", json::field<&R::id>("id", json::required),
                         json::field<&R::duplicate>("duplicate", json::required));
}

// POST "/api/sim/sessions/{id}/events": a 409 is Execution "session is not
// active", checked before the common reply check labelled "record event".
Result<EventResponse> post_session_event(const platform::PlatformClient& client, std::string_view session_id,
                                         const EventPost& post);

}  // namespace varnex::events
