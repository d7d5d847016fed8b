// The chat commands against the loopback platform over real HTTP.
#include <gtest/gtest.h>

#include "chat/chat.hpp"
#include "fake_platform/sim_routes.hpp"
#include "sync_road/road_fixture.hpp"

namespace varnex::chat {
namespace {

using fake::Reply;
using testing_support::RoadFixture;

// One path serves both directions: POST sends a message and GET reads the conversation.
constexpr std::string_view kMessages = "/api/sim/sessions/s-1/messages";
// The second message has no stakeholderId, which lets the test below check how an absent value is
// read and written back.
constexpr std::string_view kConversation =
    R"({"messages":[{"id":"m1","thread":"t","sender":"candidate","stakeholderId":"pm","body":"hi","createdAt":"2026"},
                    {"id":"m2","thread":"t","sender":"pm","body":"hello","createdAt":"2026"}]})";

class ChatCommands : public ::testing::Test, protected RoadFixture {};

// No test step calls activate() here. The empty recipient and text would fail the message checks
// too, so "no_session" from send_message shows that the session is checked first.
TEST_F(ChatCommands, NeedAPlatformSessionId) {
  EXPECT_EQ(error_code(list_stakeholders(sign_in.context(), core.state).error().kind()), "no_session");
  EXPECT_EQ(error_code(list_messages(sign_in.context(), core.state).error().kind()), "no_session");
  EXPECT_EQ(error_code(send_message(sign_in.context(), core.state, "", "").error().kind()), "no_session");
  EXPECT_TRUE(server.requests_to("GET", "/api/sim/sessions/s-1").empty());
}

// One send_message call makes two requests, a POST and then a GET whose messages become the
// result. Both replies have to be registered before the call.
TEST_F(ChatCommands, SendThenAnswerWithTheConversation) {
  activate();
  server.on("POST", std::string(kMessages)).reply(Reply::json(200, R"({"ok":true})"));
  server.on("GET", std::string(kMessages)).reply(Reply::json(200, kConversation));
  auto conversation = send_message(sign_in.context(), core.state, " pm ", " hi ");
  ASSERT_TRUE(conversation) << error_message(conversation.error());
  ASSERT_EQ(conversation->size(), 2u);
  // The missing key is read as nullopt and is written as an explicit null, not left out.
  EXPECT_EQ((*conversation)[1].stakeholderId, std::nullopt);
  EXPECT_EQ(json::to_json_text(*conversation),
            R"([{"id":"m1","thread":"t","sender":"candidate","stakeholderId":"pm","body":"hi","createdAt":"2026"},)"
            R"({"id":"m2","thread":"t","sender":"pm","stakeholderId":null,"body":"hello","createdAt":"2026"}])");
  const auto posted = server.requests_to("POST", kMessages);
  ASSERT_EQ(posted.size(), 1u);
  // The text was passed as " hi ", so this shows that the trimmed form is what goes over the wire.
  EXPECT_EQ(posted[0].json()["text"], "hi");

  // Refused before anything is sent; a teammate refusal sends but lists nothing.
  server.clear_requests();
  // Three spaces trim to nothing. The single POST counted further down belongs to the second call,
  // which proves that this one sent none.
  EXPECT_FALSE(send_message(sign_in.context(), core.state, "pm", "   "));
  // Status 200 is not enough for success: the flag in the body turns the answer into an error, and
  // the conversation is then not fetched.
  server.on("POST", std::string(kMessages)).reply(Reply::json(200, R"({"teammateUnavailable":true})"));
  auto refused = send_message(sign_in.context(), core.state, "pm", "again");
  ASSERT_FALSE(refused);
  EXPECT_EQ(error_message(refused.error()), "platform error: teammate_unavailable: Teammate service unavailable");
  EXPECT_EQ(server.requests_to("POST", kMessages).size(), 1u);
  EXPECT_TRUE(server.requests_to("GET", kMessages).empty());
}

TEST_F(ChatCommands, StakeholdersComeFromTheFetchedContent) {
  activate();
  auto session = fake::full_session_json();
  // The entry with an empty id is dropped, and Pat, who has no "simulated" key, is listed as
  // simulated.
  session["content"]["stakeholders"] = nlohmann::json::parse(R"([{"id":"pm","name":"Pat","role":"PM"},{"id":""}])");
  server.on("GET", "/api/sim/sessions/s-1").reply(Reply::json_value(200, session));
  auto listed = list_stakeholders(sign_in.context(), core.state);
  ASSERT_TRUE(listed) << error_message(listed.error());
  EXPECT_EQ(json::to_json_text(*listed), R"([{"id":"pm","name":"Pat","role":"PM","simulated":true}])");

  // This body does not decode as a session, so the command fails instead of answering an empty
  // list.
  server.on("GET", "/api/sim/sessions/s-1").reply(Reply::json(200, R"({"content":{}})"));
  auto bad = list_stakeholders(sign_in.context(), core.state);
  ASSERT_FALSE(bad);
  EXPECT_EQ(error_message(bad.error()), "platform error: bad session payload: error decoding response body");
}

}  // namespace
}  // namespace varnex::chat
