// The page's event kinds and the platform copy of an event, over real HTTP.
#include <gtest/gtest.h>

#include "events/session_events.hpp"
#include "fake_platform/auth_routes.hpp"

namespace varnex::events {
namespace {

using fake::Reply;

// The comparison is exact: another letter case, a leading space or a trailing newline makes a kind
// unknown. `file_saved` and `sync_completed` are kinds the session's own event log uses, but they
// are refused when they come from the page.
TEST(PageEventKinds, ExactTextsOnly) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"tests_run", true},          {"brief_opened", true},     {"message_sent", true},
      {"task_reopened", true},      {"task_completed", true},   {"milestone_acknowledged", true},
      {"curveball_acknowledged", true}, {"file_saved", false},  {"sync_completed", false},
      {"Brief_opened", false},      {" tests_run", false},      {"tests_run\n", false},
      {"", false},
  };
  for (const auto& [kind, ok] : cases) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(is_page_event_kind(kind), ok);
  }
}

TEST(PostSessionEvent, AnswersAndRefusals) {
  fake::FakePlatform server;
  fake::FakeSignIn sign_in(server);
  sign_in.sign_in_as();
  struct Case {
    std::string name;
    std::string event_type;
    std::optional<Reply> reply;  // none: nothing may be sent
    // The id on success, otherwise the full error text. An unexpected success or failure therefore
    // fails the comparison too.
    std::string id_or_error;
  };
  // A 409 gives a fixed text and drops the server's own, while a 500 passes on the server's
  // `boom`. The unreadable reply has an id but lacks `duplicate`, which is enough to refuse it.
  const std::vector<Case> cases = {
      {"stored", "workspace_action", Reply::json(200, R"({"id":"ev-1","duplicate":false})"), "ev-1"},
      {"duplicate is like any other", "resource_opened", Reply::json(200, R"({"id":"ev-2","duplicate":true})"),
       "ev-2"},
      {"not active", "task_completed", Reply::json(409, R"({"error":"ended"})"),
       "execution error: session is not active"},
      {"refused", "task_completed", Reply::json(500, R"({"error":"boom"})"), "platform error: record event: boom"},
      {"unreadable", "task_completed", Reply::json(200, R"({"id":"x"})"),
       "platform error: bad event response: error decoding response body"},
      {"type the platform does not take", "sync_completed", std::nullopt,
       "execution error: event type not allowed by platform: sync_completed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one server, so earlier requests are cleared or the count below would include
    // them.
    server.clear_requests();
    // A case without a reply still gets a route. Should a request be sent by mistake, it is
    // recorded and the count of zero fails.
    server.on("POST", "/api/sim/sessions/s-1/events").reply(c.reply.value_or(Reply::status_only(500)));
    EventPost post{.eventType = c.event_type, .resourceId = std::nullopt, .taskId = std::nullopt,
                   .payload = nlohmann::json{{"local_kind", "k"}}, .clientEventId = "varnex-desktop-x"};
    auto out = post_session_event(sign_in.context(), platform::new_platform_client(), "s-1", post);
    if (out) {
      EXPECT_EQ(out->id, c.id_or_error);
    } else {
      EXPECT_EQ(error_message(out.error()), c.id_or_error);
    }
    const auto sent = server.requests_to("POST", "/api/sim/sessions/s-1/events");
    EXPECT_EQ(sent.size(), c.reply ? 1u : 0u);
    if (!sent.empty()) {
      // The unset `resourceId` and `taskId` are left out of the body rather than sent as null.
      EXPECT_EQ(sent[0].body, R"({"eventType":")" + c.event_type +
                                  R"(","payload":{"local_kind":"k"},"clientEventId":"varnex-desktop-x"})");
    }
  }
}

}  // namespace
}  // namespace varnex::events
