// A captured session's cards against the loopback platform.
#include <gtest/gtest.h>

#include "capture_sessions/capture_sessions.hpp"
#include "fake_platform/auth_routes.hpp"

namespace varnex::capture_sessions {
namespace {

using fake::Reply;

// Kept in lower case and equal to the id inside kCardsPath, because the tests compare the path
// that was sent byte for byte.
constexpr std::string_view kId = "0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a10";
const std::string kCardsPath = "/api/capture/sessions/0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a10/cards";

// Signed out until a test calls sign_in_as(). sign_in is built from server, so server has to stay
// declared before it.
class SessionCards : public ::testing::Test {
 protected:
  // Counts by path prefix, whatever the method or the rest of the path, so a request to an
  // unexpected capture route is noticed too.
  std::size_t count_prefix(std::string_view prefix) const {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.path.starts_with(prefix) ? 1 : 0;
    return n;
  }

  fake::FakePlatform server;
  fake::FakeSignIn sign_in{server};
};

// The route would answer 200, so the failure can only come from the client. A malformed id gets
// the same sign-in error as a good one, which fixes the order: sign-in is checked before the id.
TEST_F(SessionCards, SignInComesFirstEvenForABadId) {
  server.on("GET", "/api/capture/*").reply(Reply::json(200, "[]"));
  for (std::string_view id : {kId, std::string_view("not-an-id")}) {
    auto cards = capture_session_cards(sign_in.context(), id);
    ASSERT_FALSE(cards);
    EXPECT_EQ(cards.error(), AppError::auth("sign in first, then open the session's cards")) << id;
  }
  // A refusal alone is not enough: this shows that no capture request left the client while signed
  // out.
  EXPECT_EQ(count_prefix("/api/capture/"), 0u);
}

TEST_F(SessionCards, TheIdIsCheckedAndSentInLowerCase) {
  sign_in.sign_in_as();
  server.on("GET", "/api/capture/*").reply(Reply::json(200, R"({"cards":[{"kind":"edit","n":1.5}],"a":null})"));
  const std::string upper = "0B5E1C1E-3A55-4D1A-9C2B-6F3F7F1E2A10";
  auto cards = capture_session_cards(sign_in.context(), upper);
  ASSERT_TRUE(cards) << error_message(cards.error());
  // The reply is handed on as parsed JSON, with the fraction 1.5 and the null member kept as they
  // came.
  EXPECT_EQ(*cards, nlohmann::json::parse(R"({"cards":[{"kind":"edit","n":1.5}],"a":null})"));
  const auto sent = server.requests_to("GET", kCardsPath);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].target, kCardsPath);
  EXPECT_TRUE(sent[0].header("authorization")->starts_with("Bearer "));
  EXPECT_EQ(sent[0].body, "");

  const std::string id(kId);
  // The id must be exactly the hyphenated form of 36 characters. Surrounding spaces, braces,
  // missing hyphens, an empty text, a last digit of g (the first 35 characters are kept) and an
  // underscore in place of the last hyphen are each refused.
  const std::vector<std::string> bad_ids = {" " + id, id + " ", "{" + id + "}", "0b5e1c1e3a554d1a9c2b6f3f7f1e2a10", "",
                                           id.substr(0, 35) + "g", "0b5e1c1e-3a55-4d1a-9c2b_6f3f7f1e2a10"};
  for (const std::string& bad : bad_ids) {
    auto refused = capture_session_cards(sign_in.context(), bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error(), AppError::not_found("that capture session")) << bad;
  }
  // The single request is the accepted one above, so the bad ids were turned down locally and the
  // not-found error did not come from a reply.
  EXPECT_EQ(count_prefix("/api/capture/"), 1u);
}

TEST_F(SessionCards, RepliesAndTheirFailures) {
  struct Case {
    const char* what;
    Reply reply;
    // Holds either the expected value or the expected error, so one comparison covers both
    // outcomes and the full error text.
    Result<nlohmann::json> result;
  };
  // For a 500, the reply's error member is shown only when it is a text; an object or an HTML page
  // falls back to the status line. A 200 must carry exactly one JSON value, so both an empty body
  // and "[] []" fail, while " null\n" is fine.
  const std::vector<Case> cases = {
      {"an empty array passes through", Reply::json(200, "[]"), nlohmann::json::array()},
      {"null passes through", Reply::json(200, " null\n"), nlohmann::json(nullptr)},
      {"a bare text passes through", Reply::json(200, R"("x")"), nlohmann::json("x")},
      {"a 404 names the account", Reply::json(404, R"({"error":"nope"})"),
       fail(AppError::not_found("this capture session for the account signed in to this app"))},
      {"a 401 renews the sign-in and is not sent again", Reply::json(401, R"({"error":"expired"})"),
       fail(AppError::platform("load session cards: Varnex did not accept the request; try again"))},
      {"a 500 with an error text", Reply::json(500, R"({"error":"cards are warming up"})"),
       fail(AppError::platform("load session cards: cards are warming up"))},
      {"a 500 without one", Reply::text(500, "<html>oops</html>"),
       fail(AppError::platform("load session cards: HTTP 500 Internal Server Error"))},
      {"a 500 whose error is no text", Reply::json(500, R"({"error":{"code":1}})"),
       fail(AppError::platform("load session cards: HTTP 500 Internal Server Error"))},
      {"an empty body", Reply::text(200, ""),
       fail(AppError::platform("bad session cards response: error decoding response body"))},
      {"a body with something after the value", Reply::json(200, "[] []"),
       fail(AppError::platform("bad session cards response: error decoding response body"))},
  };
  sign_in.sign_in_as();
  for (const auto& c : cases) {
    // The route is set again for each case and the sign-in is shared. The rows after the 401
    // therefore also show that the session is still usable after it.
    server.on("GET", kCardsPath).reply(c.reply);
    EXPECT_EQ(capture_session_cards(sign_in.context(), kId), c.result) << c.what;
  }
}

TEST_F(SessionCards, AnUnreachablePlatform) {
  sign_in.sign_in_as();
  server.on("GET", kCardsPath).reply(Reply::closed());
  auto cards = capture_session_cards(sign_in.context(), kId);
  ASSERT_FALSE(cards);
  EXPECT_EQ(cards.error().kind(), ErrorKind::Platform);
  // Only the start of the text is compared, since what follows the colon depends on how the
  // connection failed.
  EXPECT_TRUE(cards.error().text().starts_with("could not reach Varnex: ")) << cards.error().text();
}

}  // namespace
}  // namespace varnex::capture_sessions
