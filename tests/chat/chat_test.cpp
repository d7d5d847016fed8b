// The chat's checks, its stakeholder list and its post, the post against the
// loopback platform over real HTTP.
#include <gtest/gtest.h>

#include <regex>

#include <nlohmann/json.hpp>

#include "chat/chat.hpp"
#include "fake_platform/auth_routes.hpp"

namespace varnex::chat {
namespace {

using fake::Reply;

// n counts pieces, not bytes: "é" takes two bytes in UTF-8, so 2000 of them make a 4000-byte
// string.
std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// The recipient is checked before the text, and both are trimmed first. The length limit applies
// to what is left after trimming.
TEST(PrepareMessage, ChecksInOrderAfterTrimming) {
  struct Case {
    std::string name;
    std::string who;
    std::string text;
    std::string error;  // empty: accepted
    std::string sent_text;
  };
  // This is accepted only if the limit counts characters; a limit of 2000 bytes would refuse it at
  // half the length.
  const std::string two_thousand_wide = repeat("é", 2000);
  // The cases sit on both sides of the limit. 2000 letters with three blanks around them are 2003
  // characters as typed but pass, because the blanks go first; 2001 characters without blanks
  // fail.
  const std::vector<Case> cases = {
      {"both empty: who first", "  ", "", "execution error: choose who to message first", ""},
      {"blank text", "pm", " \t\u3000", "execution error: message cannot be empty", ""},
      {"trimmed", " pm\n", "  hello  ", "", "hello"},
      {"2000 non-ASCII characters", "pm", two_thousand_wide, "", two_thousand_wide},
      {"2000 with blanks around", "pm", "  " + repeat("a", 2000) + " ", "", repeat("a", 2000)},
      {"2001 characters", "pm", repeat("é", 2001), "execution error: message too long (max 2000 characters)", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = prepare_message(c.who, c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(out) << error_message(out.error());
      EXPECT_EQ(out->stakeholder_id, "pm");
      EXPECT_EQ(out->text, c.sent_text);
      // regex_match has to cover the whole string, so an id that is longer, shorter or has
      // uppercase digits fails.
      EXPECT_TRUE(std::regex_match(out->client_msg_id, std::regex("[0-9a-f]{32}")));
    } else {
      ASSERT_FALSE(out);
      EXPECT_EQ(error_message(out.error()), c.error);
    }
  }
}

// The second input is the constant that SplitMix64 adds to its state at each step. The two calls
// therefore give the first two outputs of a generator seeded with 0.
TEST(ClientMsgId, SplitMixStepMatchesTheReferenceGenerator) {
  EXPECT_EQ(splitmix64(0), 0xE220A8397B1DCDAFULL);
  EXPECT_EQ(splitmix64(0x9E3779B97F4A7C15ULL), 0x6E789E6AA1B965F4ULL);
}

// An entry needs a non-empty string id, otherwise it is dropped without an error. The other fields
// fall back one by one, so a bad name does not cost the entry its place.
TEST(Stakeholders, ReadFromContent) {
  const auto content = nlohmann::json::parse(R"({"stakeholders":[
    {"id":"a","name":"Ana","role":"PM","simulated":false,"extra":1},
    {"id":"b"},
    {"id":"c","name":"","simulated":null},
    {"id":"d","name":7,"role":3,"simulated":"no"},
    {"id":""}, {"name":"no id"}, {"id":5}, "text", null,
    {"id":"e","simulated":true}
  ]})");
  // Missing and wrongly typed names become "Teammate", as for "b" and for "d" with its 7, but an
  // empty string is a valid name and stays empty for "c". Only a real boolean false clears
  // simulated; null and "no" leave it true.
  const std::vector<StakeholderView> want = {
      {"a", "Ana", "PM", false}, {"b", "Teammate", "", true}, {"c", "", "", true},
      {"d", "Teammate", "", true}, {"e", "Teammate", "", true},
  };
  const auto got = stakeholders_from_content(content);
  // The loop below indexes got by the positions of want, so a size mismatch has to end the test
  // here.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].id, want[i].id);
    EXPECT_EQ(got[i].name, want[i].name);
    EXPECT_EQ(got[i].role, want[i].role);
    EXPECT_EQ(got[i].simulated, want[i].simulated);
  }
  // Content of the wrong shape, even when it is not an object at all, gives an empty list and no
  // exception.
  for (const char* text : {R"({})", R"({"stakeholders":{}})", R"([1])", R"("x")", R"({"stakeholders":null})"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(stakeholders_from_content(nlohmann::json::parse(text)).empty());
  }
}

TEST(PostMessage, TeammateServiceAnswers) {
  fake::FakePlatform server;
  fake::FakeSignIn sign_in(server);
  sign_in.sign_in_as();
  struct Case {
    std::string name;
    Reply reply;
    std::string error;  // empty: accepted
  };
  // With status 200, a message is refused only when the whole body parses as JSON and the flag is
  // the boolean true. Trailing bytes or ill-formed UTF-8 make the body unreadable, so it counts as
  // accepted, like the plain text "fine". An empty reason is kept, while one that is not a string
  // gives way to the default text.
  const std::vector<Case> cases = {
      {"accepted", Reply::json(200, R"({"ok":true})"), ""},
      {"not json", Reply::text(200, "fine"), ""},
      {"empty body", Reply::status_only(200), ""},
      {"flag false", Reply::json(200, R"({"teammateUnavailable":false,"unavailableReason":"x"})"), ""},
      {"flag not a boolean", Reply::json(200, R"({"teammateUnavailable":"true"})"), ""},
      {"unavailable with reason", Reply::json(200, R"({"teammateUnavailable":true,"unavailableReason":"asleep"})"),
       "platform error: teammate_unavailable: asleep"},
      {"unavailable with empty reason", Reply::json(200, R"({"teammateUnavailable":true,"unavailableReason":""})"),
       "platform error: teammate_unavailable: "},
      {"unavailable without reason", Reply::json(200, R"({"teammateUnavailable":true,"unavailableReason":4})"),
       "platform error: teammate_unavailable: Teammate service unavailable"},
      {"refused", Reply::json(429, R"({"error":"slow down"})"), "platform error: send message: slow down"},
      {"a repeated flag: the last", Reply::json(200, R"({"teammateUnavailable":false,"teammateUnavailable":true})"),
       "platform error: teammate_unavailable: Teammate service unavailable"},
      {"unavailable, then more bytes", Reply::json(200, R"({"teammateUnavailable":true} x)"), ""},
      {"unavailable, with ill-formed UTF-8",
       Reply::json(200, "{\"teammateUnavailable\":true,\"unavailableReason\":\"\xFF\"}"), ""},
  };
  // The quotes inside the text make the body check below cover JSON escaping as well.
  const auto message = OutgoingMessage{"0123456789abcdef0123456789abcdef", "pm", "hi \"there\""};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case expects exactly one recorded POST, so the requests of the case before must go.
    server.clear_requests();
    server.on("POST", "/api/sim/sessions/s-1/messages").reply(c.reply);
    auto out = post_message(sign_in.context(), platform::new_platform_client(), "s-1", message);
    if (c.error.empty()) {
      EXPECT_TRUE(out) << error_message(out.error());
    } else {
      ASSERT_FALSE(out);
      EXPECT_EQ(error_message(out.error()), c.error);
    }
    const auto sent = server.requests_to("POST", "/api/sim/sessions/s-1/messages");
    ASSERT_EQ(sent.size(), 1u);
    // Comparing the raw body, not parsed JSON, also fixes the order of the keys.
    EXPECT_EQ(sent[0].body, R"({"clientMsgId":"0123456789abcdef0123456789abcdef","stakeholderId":"pm","text":"hi \"there\""})");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  }
}

}  // namespace
}  // namespace varnex::chat
