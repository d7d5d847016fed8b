// The invitation inbox against the loopback platform over real HTTP.
#include <gtest/gtest.h>

#include "fake_platform/auth_routes.hpp"
#include "fake_platform/sim_routes.hpp"
#include "inbox/inbox.hpp"

namespace varnex::inbox {
namespace {

using fake::Reply;

constexpr std::string_view kMine = "/api/sim/invitations/mine";

// The first reply repeats "z" around "b", so sorting or dropping duplicates would show. The
// unknown "extra" key must not disturb the decoding.
TEST(Inbox, PassesTheListOnAsItCame) {
  fake::FakePlatform server;
  fake::FakeSignIn sign_in(server);
  sign_in.sign_in_as();
  auto bare = fake::inbox_invitation_json("b");
  // One optional field is left out and the other is an explicit null; both must be written out as
  // null.
  bare.erase("candidateName");
  bare["token"] = nullptr;
  const nlohmann::json list = {
      {"invitations", {fake::inbox_invitation_json("z"), bare, fake::inbox_invitation_json("z")}}, {"extra", 1}};
  server.on("GET", std::string(kMine)).reply(Reply::json_value(200, list));
  auto got = list_invitations(sign_in.context());
  ASSERT_TRUE(got) << error_message(got.error());
  const auto written = nlohmann::json::parse(json::to_json_text(*got));
  ASSERT_EQ(written.size(), 3u);
  EXPECT_EQ(written[0]["id"], "z");
  EXPECT_EQ(written[1]["id"], "b");
  EXPECT_EQ(written[2]["id"], "z");
  EXPECT_TRUE(written[1]["candidateName"].is_null());
  EXPECT_TRUE(written[1]["token"].is_null());
  // Comparing the raw text also fixes the order of the keys, which the parsed comparison above
  // cannot see.
  EXPECT_EQ(json::to_json_text((*got)[0]),
            R"({"id":"z","organizationName":"Acme","simulationTitle":"Billing fix","roleTitle":"Engineer",)"
            R"("candidateName":"Ana","status":"pending","expiresAt":"2027-01-01T00:00:00Z","token":"tok"})");

  struct Case {
    std::string name;
    Reply reply;
    std::string error;  // empty: an empty list
  };
  // Unlike candidateName, roleTitle is required: one entry without it fails the whole list instead
  // of being dropped.
  auto missing_field = fake::inbox_invitation_json("x");
  missing_field.erase("roleTitle");
  const std::vector<Case> cases = {
      {"empty", Reply::json(200, R"({"invitations":[]})"), ""},
      {"no list", Reply::json(200, R"({})"), "platform error: bad invitations response: error decoding response body"},
      {"bad entry", Reply::json_value(200, {{"invitations", {missing_field}}}),
       "platform error: bad invitations response: error decoding response body"},
      {"refused", Reply::json(500, R"({"error":"down"})"), "platform error: list invitations: down"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The route gets its reply anew in each round, before the call, while the sign-in from the top
    // of the test stays in use.
    server.on("GET", std::string(kMine)).reply(c.reply);
    auto out = list_invitations(sign_in.context());
    // An empty expected text selects the success branch, where an empty list must be written as
    // "[]" and not as null.
    if (c.error.empty()) {
      ASSERT_TRUE(out);
      EXPECT_EQ(json::to_json_text(*out), "[]");
    } else {
      ASSERT_FALSE(out);
      EXPECT_EQ(error_message(out.error()), c.error);
    }
  }
}

TEST(Inbox, SignedOutSendsNothing) {
  fake::FakePlatform server;
  fake::FakeSignIn sign_in(server);
  auto out = list_invitations(sign_in.context());
  ASSERT_FALSE(out);
  EXPECT_EQ(error_message(out.error()), "authentication required: sign in first, then open your inbox");
  // The refusal has to come before any request, so the server's record for this route must stay
  // empty even though no reply was registered.
  EXPECT_TRUE(server.requests_to("GET", kMine).empty());
}

}  // namespace
}  // namespace varnex::inbox
