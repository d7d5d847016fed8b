// The access token and its renewal, against the account service on the fake.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "auth/auth.hpp"
#include "fake_platform/auth_routes.hpp"
#include "command/recording_app_handle.hpp"
#include "fake_platform/held_reply.hpp"
#include "support/hang.hpp"
#include "support/lock_wait.hpp"

namespace varnex::auth {
namespace {

using fake::Reply;
using fake::Tokens;
using namespace std::chrono_literals;

using fake::kFakeSignInStart;

// Most tests store a record holding only a refresh token and then ask for an access token, which
// forces a renewal. What they check is how many requests went out and what is left in the session
// and the store.
class TokenTest : public ::testing::Test {
 protected:
  // Matches on the path alone: the requests carry ?grant_type=refresh_token after it and are
  // counted all the same.
  std::vector<fake::RecordedRequest> renewals() const { return server.requests_to("POST", "/auth/v1/token"); }

  fake::FakePlatform server;
  fake::FakeSignIn sign_in{server};
};

TEST_F(TokenTest, ARestoredSignInRenewsOnFirstUseAndStoresTheNewRecord) {
  sign_in.store_record("old-refresh", "ana@example.com", "user-1");
  server.on("POST", fake::kRefreshTarget)
      .reply(fake::refresh_reply(Tokens{.access_token = "fresh", .refresh_token = "new-refresh", .expires_in = 3600}));

  auto token = current_access_token(sign_in.context());
  ASSERT_TRUE(token) << error_message(token.error());
  EXPECT_EQ(*token, "fresh");

  const auto sent = renewals();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].target, "/auth/v1/token?grant_type=refresh_token");
  EXPECT_EQ(sent[0].body, R"({"refresh_token":"old-refresh"})");
  EXPECT_EQ(sent[0].header("apikey"), fake::kAnonKey);
  EXPECT_EQ(sent[0].header("content-type"), "application/json");
  EXPECT_FALSE(sent[0].header("user-agent"));
  EXPECT_FALSE(sent[0].header("authorization"));
  // Collects just these two headers in the order they were sent, with the spelling used on the
  // wire, so other headers do not disturb the comparison.
  std::vector<std::string> order;
  for (const auto& [name, value] : sent[0].headers) {
    if (name == "apikey" || name == "Content-Type") order.push_back(name);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"apikey", "Content-Type"}));

  // The expiry is the clock plus the lifetime from the reply: kFakeSignInStart + 3600.
  EXPECT_EQ(clone_auth_session(sign_in.context()),
            (AuthSession{"fresh", "new-refresh", "ana@example.com", "user-1", kFakeSignInStart + 3600}));
  // The service handed out a new refresh token, so the record has to change with the session;
  // after a restart the old token would be sent otherwise.
  EXPECT_EQ(sign_in.stored_record(),
            R"({"refresh_token":"new-refresh","email":"ana@example.com","user_id":"user-1"})");
  EXPECT_EQ(auth_session(sign_in.context()).expires_at, kFakeSignInStart + 3600);

  // Fresh now: no further renewal.
  EXPECT_EQ(current_access_token(sign_in.context()).value(), "fresh");
  EXPECT_EQ(renewals().size(), 1u);
}

// A token is fresh while expires_at - 60 is later than now. With a lifetime of 61 that leaves one
// second: 61 - 60 = 1.
TEST_F(TokenTest, ATokenWithSixtySecondsOrLessIsRenewed) {
  sign_in.store_record("r0", "a", "u");
  server.on("POST", fake::kRefreshTarget).reply(fake::refresh_reply(Tokens{.expires_in = 61}));
  ASSERT_TRUE(current_access_token(sign_in.context()));  // expires at now + 61: fresh
  ASSERT_EQ(renewals().size(), 1u);
  EXPECT_TRUE(current_access_token(sign_in.context()));
  EXPECT_EQ(renewals().size(), 1u);

  sign_in.clock().advance(1s);  // expires_at - 60 == now: due
  ASSERT_TRUE(current_access_token(sign_in.context()));
  // This renewal happens at start + 1 and again gives 61 seconds, so the token now expires at
  // start + 62.
  EXPECT_EQ(renewals().size(), 2u);

  // A lifetime of 60 seconds or less is due at once: every call renews.
  server.on("POST", fake::kRefreshTarget).reply(fake::refresh_reply(Tokens{.expires_in = 60}));
  // Now it is start + 2, and 62 - 60 = 2 makes the token due again. The next two calls each renew,
  // because a lifetime of 60 leaves 60 - 60 = 0: two earlier renewals and two more make four.
  sign_in.clock().advance(1s);
  ASSERT_TRUE(current_access_token(sign_in.context()));
  ASSERT_TRUE(current_access_token(sign_in.context()));
  EXPECT_EQ(renewals().size(), 4u);
}

// Renewals run one at a time. A caller that had to wait looks at the session again once it is its
// turn, finds the fresh token and sends nothing.
TEST_F(TokenTest, ManyCallersOfAnExpiringTokenShareOneRenewal) {
  sign_in.store_record("r0", "a", "u");
  // The renewal's reply waits until every other caller waits behind it.
  fake::HeldReply held;
  server.on("POST", fake::kRefreshTarget)
      .handle(held.responder(fake::refresh_reply(Tokens{.access_token = "shared", .refresh_token = "r1"})));
  constexpr int kCallers = 8;
  // Sized before the threads start, so each can write its own element without a lock and no
  // element moves.
  std::vector<std::string> tokens(kCallers);
  // Zero means the thread has not reported its id yet.
  std::vector<std::atomic<pid_t>> ids(kCallers);
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i) {
    // The index is captured by value because the loop goes on changing it while the threads run.
    callers.emplace_back([&, i] {
      // Published before the call that may block, so the test can watch this thread while it is
      // stuck there.
      ids[i] = testing_support::this_thread_id();
      auto token = current_access_token(sign_in.context());
      tokens[i] = token ? *token : error_message(token.error());
    });
  }
  held.wait_arrived();
  // Without all the ids, the check below would ask about thread 0 instead of a caller.
  for (auto& id : ids) {
    while (id == 0) std::this_thread::yield();
  }
  // The one that renews waits on the reply; the others on a lock.
  const auto queued = [&] {
    return std::ranges::count_if(ids, [](const std::atomic<pid_t>& id) { return testing_support::waits_on_a_lock(id); });
  };
  // Seven of the eight must be blocked before the reply is let go. A caller that came later would
  // find a fresh token, and the test would pass without any queueing.
  EXPECT_TRUE(testing_support::wait_until([&] { return queued() == kCallers - 1; }))
      << "the callers did not queue behind the one renewal";
  held.let_go();
  for (auto& t : callers) t.join();
  // Makes sure the test released the reply itself; a release by the guard would mean the steps did
  // not run in the planned order.
  EXPECT_FALSE(held.let_go_by_guard());
  EXPECT_EQ(renewals().size(), 1u);
  for (const auto& t : tokens) EXPECT_EQ(t, "shared");
}

TEST_F(TokenTest, APassingFailureLetsTheNextWaiterTryAgain) {
  sign_in.store_record("r0", "a", "u");
  // The first renewal's reply waits until the second caller waits behind it.
  fake::HeldReply held;
  // The first request gets the held 503 and the next one the success, so the two callers' results
  // show who sent which.
  server.on("POST", fake::kRefreshTarget)
      .handle(held.responder(Reply::json(503, "{}")))
      .then(fake::refresh_reply(Tokens{.access_token = "second-try"}));
  std::string first, second;
  std::thread a([&] {
    auto t = current_access_token(sign_in.context());
    first = t ? *t : error_message(t.error());
  });
  // The second thread is started only after this, which fixes the first as the one that renews.
  held.wait_arrived();
  std::atomic<pid_t> b_id{0};
  std::thread b([&] {
    b_id = testing_support::this_thread_id();
    auto t = current_access_token(sign_in.context());
    second = t ? *t : error_message(t.error());
  });
  while (b_id == 0) std::this_thread::yield();
  EXPECT_TRUE(testing_support::wait_until_waiting_on_a_lock(b_id)) << "the second caller never waited";
  held.let_go();
  a.join();
  b.join();
  EXPECT_EQ(first, "platform error: session refresh failed (503 Service Unavailable); try again shortly");
  // The waiter does not take over the failure of the one before it. The session is still there and
  // still due, so it sends its own request, which makes two.
  EXPECT_EQ(second, "second-try");
  EXPECT_EQ(renewals().size(), 2u);
}

TEST_F(TokenTest, RefusedRenewalsSignOutAndDeleteTheRecord) {
  // Refusals are not just the 4xx codes: an unfollowed redirect (302) and a number beyond the 5xx
  // range (600) end the sign-in too. 429 and the 5xx codes are treated as passing in the next
  // test.
  for (const int status : {400, 401, 403, 302, 600}) {
    // A refusal wipes the session and the record, so each status gets its own platform and
    // sign-in.
    fake::FakePlatform peer;
    fake::FakeSignIn state(peer);
    state.store_record("r0", "a", "u");
    peer.on("POST", fake::kRefreshTarget).reply(Reply::json(status, R"({"error":"invalid_grant"})"));
    auto token = current_access_token(state.context());
    ASSERT_FALSE(token) << status;
    EXPECT_EQ(token.error(), AppError::auth("session expired; please sign in again")) << status;
    EXPECT_FALSE(auth_session(state.context()).signed_in);
    EXPECT_FALSE(state.stored_record()) << status;
    // The second call fails with another message and no request, because there is no refresh token
    // left to send.
    EXPECT_EQ(current_access_token(state.context()).error(), AppError::auth("not signed in"));
    EXPECT_EQ(peer.requests().size(), 1u);
  }
}

// The counterpart of the refusals: an overloaded or failing service says nothing about the refresh
// token, so the session and the record must survive for a later try.
TEST_F(TokenTest, PassingFailuresKeepTheSignIn) {
  struct Case {
    Reply reply;
    std::string message;
  };
  const std::vector<Case> cases = {
      {Reply::json(503, "{}"), "session refresh failed (503 Service Unavailable); try again shortly"},
      {Reply::json(429, "{}"), "session refresh failed (429 Too Many Requests); try again shortly"},
      {Reply::json(500, "{}"), "session refresh failed (500 Internal Server Error); try again shortly"},
      {Reply::json(599, "{}"), "session refresh failed (599 <unknown status code>); try again shortly"},
  };
  sign_in.store_record("r0", "a", "u");
  // Kept as text, so the comparison in the loop shows that no failure changed any part of the
  // record.
  const auto record = sign_in.stored_record();
  for (const auto& c : cases) {
    server.on("POST", fake::kRefreshTarget).reply(c.reply);
    auto token = current_access_token(sign_in.context());
    ASSERT_FALSE(token);
    // The kind matters as much as the text: a platform error tells callers to try again, and
    // require_sign_in does not turn it into a request to sign in.
    EXPECT_EQ(token.error(), AppError::platform(c.message));
    EXPECT_EQ(clone_auth_session(sign_in.context())->refresh_token, "r0");
    EXPECT_EQ(sign_in.stored_record(), record);
  }
}

TEST_F(TokenTest, NoConnectionKeepsTheSignIn) {
  sign_in.store_record("r0", "a", "u");
  server.on("POST", fake::kRefreshTarget).reply(Reply::closed());
  auto token = current_access_token(sign_in.context());
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error().kind(), ErrorKind::Platform);
  EXPECT_TRUE(token.error().text().starts_with("could not renew your sign-in (check your connection): error sending "
                                               "request"))
      << token.error().text();
  EXPECT_TRUE(auth_session(sign_in.context()).signed_in);

  // The guard passes such a failure on unchanged.
  auto guarded = require_sign_in(sign_in.context(), "sign in first, then open your profile");
  ASSERT_FALSE(guarded);
  EXPECT_EQ(guarded.error().kind(), ErrorKind::Platform);
}

TEST_F(TokenTest, UnreadableRenewalRepliesKeepTheOldSession) {
  // In turn: no user, a user without an id, a lifetime as text, a lifetime with a decimal point,
  // and no JSON at all. 60.0 is refused although its value is whole.
  const std::vector<std::string> bodies = {
      R"({"access_token":"a","refresh_token":"r","expires_in":60})",
      R"({"access_token":"a","refresh_token":"r","expires_in":60,"user":{"email":"x"}})",
      R"({"access_token":"a","refresh_token":"r","expires_in":"60","user":{"id":"u"}})",
      R"({"access_token":"a","refresh_token":"r","expires_in":60.0,"user":{"id":"u"}})",
      R"(<html>)",
  };
  sign_in.store_record("r0", "kept@example.com", "u");
  for (const auto& body : bodies) {
    server.on("POST", fake::kRefreshTarget).reply(Reply::json(200, body));
    auto token = current_access_token(sign_in.context());
    ASSERT_FALSE(token) << body;
    EXPECT_EQ(token.error(), AppError::auth("bad refresh response: error decoding response body")) << body;
    // Still the restored state: an empty access token and an expiry of 0. Nothing from a
    // half-usable reply, such as its new refresh token, may get in.
    EXPECT_EQ(clone_auth_session(sign_in.context()), (AuthSession{"", "r0", "kept@example.com", "u", 0}));
  }
}

TEST_F(TokenTest, TheEmailIsKeptUnlessTheReplyGivesOne) {
  struct Case {
    std::string user_json;
    std::string email_after;
  };
  // A missing or null email means the reply says nothing about it. Empty text is a value and
  // replaces the old address.
  const std::vector<Case> cases = {
      {R"({"id":"u"})", "before@example.com"},
      {R"({"id":"u","email":null})", "before@example.com"},
      {R"({"id":"u","email":""})", ""},
      {R"({"id":"u2","email":"after@example.com"})", "after@example.com"},
  };
  for (const auto& c : cases) {
    fake::FakePlatform peer;
    fake::FakeSignIn state(peer);
    state.store_record("r0", "before@example.com", "u");
    peer.on("POST", fake::kRefreshTarget)
        .reply(Reply::json(200, R"({"access_token":"a","refresh_token":"r1","expires_in":120,"user":)" + c.user_json + "}"));
    ASSERT_TRUE(current_access_token(state.context())) << c.user_json;
    EXPECT_EQ(clone_auth_session(state.context())->email, c.email_after) << c.user_json;
  }
}

TEST_F(TokenTest, SignOutDuringARenewalDropsItsResult) {
  sign_in.store_record("r0", "a", "u");
  // The renewal's reply waits until the sign-out is done.
  fake::HeldReply held;
  server.on("POST", fake::kRefreshTarget).handle(held.responder(fake::refresh_reply(Tokens{})));
  // Starts out empty because the result exists only once the thread has assigned it; it is read
  // after the join.
  std::optional<Result<std::string>> token;
  std::thread caller([&] { token = current_access_token(sign_in.context()); });
  held.wait_arrived();
  RecordingAppHandle app;
  // Has to finish while the renewal is still waiting for its reply, so the sign-out may not wait
  // for the lock that the renewal holds.
  auth_sign_out(sign_in.context(), app);
  held.let_go();
  caller.join();
  EXPECT_FALSE(held.let_go_by_guard()) << "the sign-out waited for the renewal";
  ASSERT_FALSE(*token);
  // The reply itself was a success, but its token belongs to a session that has ended, so the
  // caller is told so and does not get it.
  EXPECT_EQ(token->error(), AppError::auth("not signed in"));
  EXPECT_FALSE(auth_session(sign_in.context()).signed_in);
  EXPECT_FALSE(sign_in.stored_record());
  // The renewal wrote nothing: the one write is the test's own record.
  EXPECT_EQ(sign_in.store().write_count(), 1);
}

TEST_F(TokenTest, RequireSignInGivesTheCallersSentence) {
  // With no record there is nothing to renew, so the answer comes without a request.
  auto guarded = require_sign_in(sign_in.context(), "sign in first, then open your profile");
  ASSERT_FALSE(guarded);
  EXPECT_EQ(guarded.error(), AppError::auth("sign in first, then open your profile"));
  EXPECT_TRUE(server.requests().empty());

  // A refused renewal is a sign-in problem too.
  fake::FakePlatform peer;
  fake::FakeSignIn refused(peer);
  refused.store_record("r0", "a", "u");
  peer.on("POST", fake::kRefreshTarget).reply(Reply::json(400, "{}"));
  // The renewal's own "session expired" text is replaced by the caller's sentence, unlike the
  // connection failure above, which is passed on.
  EXPECT_EQ(require_sign_in(refused.context(), "sign in to check GitHub connection status").error(),
            AppError::auth("sign in to check GitHub connection status"));
  EXPECT_EQ(peer.requests().size(), 1u);
}

TEST_F(TokenTest, AHugeLifetimeSaturatesInsteadOfOverflowing) {
  sign_in.store_record("r0", "a", "u");
  // The lifetime is the largest 64-bit signed number. Adding it to the clock would overflow, which
  // is undefined for signed integers, so the sum stops at the maximum.
  server.on("POST", fake::kRefreshTarget)
      .reply(Reply::json(200, R"({"access_token":"a","refresh_token":"r","expires_in":9223372036854775807,"user":{"id":"u"}})"));
  ASSERT_TRUE(current_access_token(sign_in.context()));
  EXPECT_EQ(clone_auth_session(sign_in.context())->expires_at, std::numeric_limits<std::int64_t>::max());
  // The capped expiry still counts as far in the future, so this call reuses the token.
  EXPECT_TRUE(current_access_token(sign_in.context()));
  EXPECT_EQ(renewals().size(), 1u);
}

// The address is checked before the request goes out. The result is an authentication error, yet
// the sign-in is kept: the setting is at fault and not the refresh token.
TEST_F(TokenTest, TheRefreshTokenGoesOnlyToASafeAccountService) {
  fake::ScopedEnv env("VARNEX_SUPABASE_URL", "http://abcd.supabase.example");
  sign_in.store_record("r0", "a", "u");
  auto token = current_access_token(sign_in.context());
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error(), AppError::auth("VARNEX_SUPABASE_URL must be an https address (plain http only on this "
                                          "computer) before Varnex sends your sign-in to it"));
  EXPECT_TRUE(auth_session(sign_in.context()).signed_in);
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace varnex::auth
