/*
 * Checks where links opened with the app's own scheme end up. A link of the assignment kind leaves
 * its id in the pending slot and announces it as an event, and a later take empties the slot;
 * other links are refused by handle_deep_link and, through dispatch_deep_links, go on to the
 * sign-in. That second path finishes on background tasks, so events must be read after
 * wait_for_background. Links present at start have a narrower route that ends at the assignment
 * handler.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "auth/auth.hpp"
#include "fake_platform/auth_routes.hpp"
#include "main/deep_links.hpp"
#include "command/recording_app_handle.hpp"
#include "platform/url.hpp"

namespace varnex {
namespace {

constexpr std::string_view kId = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";

class DeepLinks : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order, pending and app first, so a task still running could
  // touch an app that is gone.
  void TearDown() override { sign_in.context().wait_for_background(); }
  // The payloads are JSON texts, so an id comes back with its quotes, which is why the expected
  // value is formatted with them.
  std::vector<std::string> announced() {
    std::vector<std::string> ids;
    for (const auto& e : app.recorded_events().named("assignment-link")) ids.push_back(e.payload_json);
    return ids;
  }

  fake::FakePlatform server;
  fake::FakeSignIn sign_in{server};
  RecordingAppHandle app;
  PendingAssignmentLink pending;
};

TEST_F(DeepLinks, AssignmentLinksKeepTheNewestIdInLowerCase) {
  struct Case {
    std::string link;
    bool kept;
  };
  // The scheme may be in capitals, extra slashes around the id are skipped, and query and fragment
  // are ignored. What remains must be exactly one segment holding a UUID: a further segment, or an
  // id split by a slash, is dropped.
  const std::vector<Case> cases = {
      {"varnex://assignment/3F2504E0-4F89-41D3-9A0C-0305E82C3301", true},
      {"varnex://assignment/3f2504e0-4f89-41d3-9a0c-0305e82c3301///", true},
      {"varnex://assignment//3f2504e0-4f89-41d3-9a0c-0305e82c3301", true},
      {"VARNEX://assignment/3f2504e0-4f89-41d3-9a0c-0305e82c3301?x=1#frag", true},
      {"varnex://assignment", false},
      {"varnex://assignment/", false},
      {"varnex://assignment/not-a-uuid", false},
      {"varnex://assignment/3f2504e0-4f89-41d3-9a0c-0305e82c3301/extra", false},
      {"varnex://assignment/3f2504e0/4f89-41d3-9a0c-0305e82c3301", false},
  };
  for (const auto& c : cases) {
    // Without this the events of earlier rows would be counted again.
    app.recorded_events().clear();
    // True means the link was recognised, not that its id was kept, so a malformed assignment link
    // also ends here.
    EXPECT_TRUE(handle_deep_link(pending, app, c.link)) << c.link;
    if (c.kept) {
      EXPECT_EQ(announced(), std::vector<std::string>{fmt::format("\"{}\"", kId)}) << c.link;
      EXPECT_EQ(assignment_link_take(pending), std::string(kId)) << c.link;
    } else {
      // Dropped without a word, and not handed to the sign-in either.
      EXPECT_TRUE(app.recorded_events().events().empty()) << c.link;
      EXPECT_FALSE(assignment_link_take(pending)) << c.link;
    }
  }
}

TEST_F(DeepLinks, OtherLinksAreNotAssignmentLinks) {
  // Unlike the scheme, the word assignment must match in case, and an https address with that host
  // does not count.
  const std::vector<std::string> links = {"varnex://auth/callback?code=c&state=s",
                                         "varnex://Assignment/" + std::string(kId),
                                         "https://assignment/" + std::string(kId), "not a link", ""};
  for (const auto& link : links) {
    EXPECT_FALSE(handle_deep_link(pending, app, link)) << link;
  }
  EXPECT_TRUE(app.recorded_events().events().empty());
}

TEST_F(DeepLinks, TwoLinksBeforeATakeDeliverTheSecond) {
  const std::string second = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";
  handle_deep_link(pending, app, "varnex://assignment/" + std::string(kId));
  handle_deep_link(pending, app, "varnex://assignment/" + second);
  // The slot holds one id, so the second link replaces the first and the next take finds nothing.
  // Both links were still announced.
  EXPECT_EQ(assignment_link_take(pending), second);
  EXPECT_FALSE(assignment_link_take(pending));
  EXPECT_EQ(announced().size(), 2u);
}

TEST_F(DeepLinks, LaterLinksGoToTheSignInWhenTheyAreNoAssignment) {
  // Starts a sign-in so that there is a state for the callback to match; it is read back below
  // from the address the app was asked to open.
  ASSERT_TRUE(auth::auth_sign_in(sign_in.context(), app));
  std::string state;
  for (const auto& [k, v] : platform::parse_form_query(*platform::parse_url(app.opened().back())->query)) {
    if (k == "state") state = v;
  }
  server.on("POST", fake::kExchangePath).reply(fake::exchange_reply({}));

  // One link for each outcome: kept as an assignment, exchanged for a session, and refused by the
  // sign-in as an unexpected callback.
  const nlohmann::json payload = {
      "varnex://assignment/" + std::string(kId),
      "varnex://auth/callback?code=c&state=" + state,
      "varnex://elsewhere/x",
  };
  dispatch_deep_links(pending, sign_in.context(), app, payload.dump());
  sign_in.context().wait_for_background();
  std::vector<std::string> names;
  for (const auto& e : app.recorded_events().events()) names.push_back(e.name);
  // In array order; the exchange's event comes last from its own task.
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], "assignment-link");
  EXPECT_EQ(app.recorded_events().named("auth-error").at(0).payload_json,
            R"({"message":"unexpected auth callback URL"})");
  EXPECT_EQ(app.recorded_events().named("auth-changed").size(), 1u);
  EXPECT_EQ(assignment_link_take(pending), std::string(kId));
}

TEST_F(DeepLinks, UnreadablePayloadsAreDropped) {
  // The payload must be an array holding nothing but strings. In the last one the number 5 spoils
  // the whole array, so the callback before it is not tried and no auth-error appears.
  for (const std::string payload : {"", "not json", R"({"url":"varnex://assignment/x"})", R"(["varnex://auth/callback", 5])"}) {
    dispatch_deep_links(pending, sign_in.context(), app, payload);
  }
  sign_in.context().wait_for_background();
  EXPECT_TRUE(app.recorded_events().events().empty());
}

TEST_F(DeepLinks, StartLinksReachOnlyTheAssignmentHandler) {
  const DeepLinkRoutes routes = deep_link_routes(pending, sign_in.context());
  EXPECT_TRUE(routes.at_start(app, "varnex://assignment/" + std::string(kId)));
  // At start a callback is reported as not handled and is not passed to the sign-in, so no
  // auth-error event follows.
  EXPECT_FALSE(routes.at_start(app, "varnex://auth/callback?code=c&state=s"));
  EXPECT_EQ(announced().size(), 1u);
  EXPECT_TRUE(app.recorded_events().named("auth-error").empty());
}

}  // namespace
}  // namespace varnex
