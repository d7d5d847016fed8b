// Browser sign-in against the fake platform: the test plays the browser and
// the platform's web app.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "auth/auth.hpp"
#include "fake_platform/auth_routes.hpp"
#include "fake_platform/held_reply.hpp"
#include "main/deep_links.hpp"
#include "command/recording_app_handle.hpp"
#include "platform/platform_client.hpp"
#include "platform/url.hpp"

namespace varnex::auth {
namespace {

using fake::Reply;
using namespace std::chrono_literals;

using fake::kFakeSignInStart;

// What the browser would have been given: the state goes back in the return link, and the
// challenge is held against the verifier that arrives with the exchange. A key the address lacks
// leaves its member empty.
struct LoginPage {
  std::string state;
  std::string challenge;
};

// Return links go in through handle_auth_callback, auth_complete_link or dispatch_deep_links. The
// outcome is read back in two ways: from the events recorded by app, and from the session and
// record kept by sign_in.
class SignInFlow : public ::testing::Test {
 protected:
  // A test can end early through a failed ASSERT while an exchange is still running. Waiting here
  // lets that exchange finish before the app, the sign-in and the server it uses are destroyed.
  void TearDown() override { sign_in.context().wait_for_background(); }

  // auth_sign_in, and what the browser was sent to.
  LoginPage start_sign_in() {
    auto started = auth_sign_in(sign_in.context(), app);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
    // helper has to return a LoginPage. The conditional keeps error() from being read on a
    // success.
    EXPECT_TRUE(started) << (started ? "" : error_message(started.error()));
    // The newest address is the one that counts, so a test may call this helper several times and
    // get the page of its latest attempt.
    const std::string opened = app.opened().back();
    const auto url = platform::parse_url(opened);
    LoginPage page;
    for (const auto& [key, value] : platform::parse_form_query(url->query.value_or(""))) {
      if (key == "state") page.state = value;
      if (key == "code_challenge") page.challenge = value;
    }
    return page;
  }

  // Code and state are put in without percent-encoding, so pass only values that need none.
  std::string return_link(std::string_view code, std::string_view state) {
    return fmt::format("varnex://auth/callback?code={}&state={}", code, state);
  }

  // Waits for the background exchange and returns the sign-in events.
  std::vector<runtime::RecordedEvent> settle() {
    // The exchange reports from the background, so the events may be read only after this wait;
    // otherwise a test could see none and pass or fail by chance.
    sign_in.context().wait_for_background();
    std::vector<runtime::RecordedEvent> out;
    // Events add up over the whole test and this loop returns all the matching ones. A test that
    // settles more than once clears the recorder in between, or its count includes earlier steps.
    for (const auto& e : app.recorded_events().events()) {
      if (e.name == "auth-changed" || e.name == "auth-error") out.push_back(e);
    }
    return out;
  }

  // The payloads are compared as exact text, so the expected one is built by the JSON library,
  // which also takes care of any escaping in the message.
  static std::string auth_error(std::string_view message) {
    return nlohmann::ordered_json{{"message", message}}.dump();
  }

  // Declared first because sign_in is built on it: members are destroyed in reverse order, so the
  // server outlives what refers to it.
  fake::FakePlatform server;
  fake::FakeSignIn sign_in{server};
  RecordingAppHandle app;
};

TEST_F(SignInFlow, BrowserSignInThroughTheReturnLinkStoresTheSessionAndSurvivesARestart) {
  const LoginPage page = start_sign_in();
  EXPECT_EQ(app.scheme_registrations(), 1);
  const std::string opened = app.opened().back();
  // The state and challenge are new for each attempt, so the expected address is rebuilt from the
  // values just read out of it.
  EXPECT_EQ(opened, sign_in_address(server.base_url(), page.state, page.challenge));
  EXPECT_TRUE(platform::parse_url(opened)->query->starts_with("desktop=1&state="));
  EXPECT_EQ(page.state.size(), 36u);
  // A PKCE S256 challenge is a 32-byte hash in unpadded base64url: 256 bits at 6 bits a character
  // make 42.67, rounded up to 43.
  EXPECT_EQ(page.challenge.size(), 43u);

  // The web app checks the verifier against the challenge it was shown.
  server.on("POST", fake::kExchangePath).handle([&](const fake::RecordedRequest& r) {
    const auto body = r.json();
    const bool verified = body.at("code") == "code-from-browser" && body.at("state") == page.state &&
                          pkce_challenge(body.at("code_verifier").get<std::string>()) == page.challenge;
    // A mismatch shows up below as an auth-error event instead of auth-changed, since a 400 from
    // the exchange is reported as a failure.
    if (!verified) return Reply::json(400, R"({"error":"bad verifier"})");
    // The exchange gives the expiry as a point in time, whereas a renewal reply gives a lifetime
    // in seconds (expires_in) that is added to the clock.
    return fake::exchange_reply(fake::Tokens{.access_token = "acc-A", .refresh_token = "ref-A",
                                             .expires_at = kFakeSignInStart + 3600, .user_id = "user-7",
                                             .email = "ana@example.com"});
  });

  PendingAssignmentLink pending;
  // This test goes through the deep link dispatcher, which takes the links as the text of a JSON
  // array. The other tests hand their link straight to the sign-in code.
  dispatch_deep_links(pending, sign_in.context(), app,
                      nlohmann::json::array({return_link("code-from-browser", page.state)}).dump());
  const auto events = settle();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "auth-changed");
  // The doubled braces are fmt's escape for single ones; only the last {} is filled in.
  EXPECT_EQ(events[0].payload_json,
            fmt::format(R"({{"signed_in":true,"email":"ana@example.com","expires_at":{}}})", kFakeSignInStart + 3600));

  const auto exchange = server.requests_to("POST", fake::kExchangePath).at(0);
  EXPECT_EQ(exchange.header("content-type"), "application/json");
  EXPECT_FALSE(exchange.header("user-agent"));
  EXPECT_FALSE(exchange.header("authorization"));
  // Only the start of the body can be compared, because the verifier that follows is random. The
  // prefix also fixes the order of the first two keys.
  EXPECT_TRUE(exchange.body.starts_with(R"({"code":"code-from-browser","code_verifier":")")) << exchange.body;

  // The record holds neither the access token nor its expiry. That is why the restarted context
  // below is signed in but reports no expiry and an empty token until a renewal.
  EXPECT_EQ(sign_in.stored_record(), R"({"refresh_token":"ref-A","email":"ana@example.com","user_id":"user-7"})");
  EXPECT_EQ(auth_session(sign_in.context()), (AuthStatus{true, "ana@example.com", kFakeSignInStart + 3600}));

  // A new process finds the stored sign-in, without a token yet.
  AuthContext restarted(sign_in.shared_store(), sign_in.clock(), sign_in.desktop_config(), sign_in.recent_errors());
  EXPECT_EQ(auth_session(restarted), (AuthStatus{true, "ana@example.com", std::nullopt}));
  EXPECT_EQ(current_user_id(restarted), "user-7");
  // A session exists, so the pointer-like result may be dereferenced; its empty token means "renew
  // before use", not "signed out".
  EXPECT_EQ(clone_auth_session(restarted)->access_token, "");
}

// A null email becomes empty text, which keeps it apart from the null email that a sign-out
// reports. The expiry of -5 goes into the event unchanged, but the status read afterwards shows no
// expiry for it.
TEST_F(SignInFlow, ReplyWithoutEmailOrExpirySignsInWithEmptyTextAndTheNumberAsSent) {
  const LoginPage page = start_sign_in();
  server.on("POST", fake::kExchangePath)
      .reply(Reply::json(200, R"({"access_token":"a","refresh_token":"r","expires_at":-5,"user":{"id":"u","email":null}})"));
  handle_auth_callback(sign_in.context(), app, return_link("c", page.state));
  const auto events = settle();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload_json, R"({"signed_in":true,"email":"","expires_at":-5})");
  EXPECT_EQ(auth_session(sign_in.context()), (AuthStatus{true, "", std::nullopt}));
}

// A failed exchange must leave the session that was there before. The kept record is restored
// without an access token, so the expected status has its email but no expiry.
TEST_F(SignInFlow, FailedExchangesReportThroughAuthErrorAndKeepAnEarlierSession) {
  struct Case {
    Reply reply;
    std::string message;
  };
  // A 404 has a message of its own, and other refusals quote the status. 520 has no standard
  // reason phrase and gets a placeholder. A 200 still fails when the expiry is not a whole number
  // (1.5) or the user is missing.
  const std::vector<Case> cases = {
      {Reply::text(404, "<html>missing</html>"),
       "authentication required: the web app does not provide the desktop auth callback yet (see ARCHITECTURE.md W1)"},
      {Reply::json(400, R"({"error":"expired code"})"), "authentication required: token exchange rejected (400 Bad Request)"},
      {Reply::json(520, "{}"), "authentication required: token exchange rejected (520 <unknown status code>)"},
      {Reply::json(200, R"({"access_token":"a","refresh_token":"r","expires_at":1.5,"user":{"id":"u"}})"),
       "authentication required: bad token exchange response: error decoding response body"},
      {Reply::json(200, R"({"access_token":"a","refresh_token":"r","expires_at":1})"),
       "authentication required: bad token exchange response: error decoding response body"},
  };
  sign_in.store_record("kept-refresh", "kept@example.com", "kept-user");
  for (const auto& c : cases) {
    // Without this, settle would also return the events of the earlier cases and the count of one
    // would fail from the second case on.
    app.recorded_events().clear();
    // The callback is accepted only for a pending attempt with the same state, so each case opens
    // a new one.
    const LoginPage page = start_sign_in();
    // Setting a reply again for the same route puts the new one in force, so each case is answered
    // by its own reply.
    server.on("POST", fake::kExchangePath).reply(c.reply);
    handle_auth_callback(sign_in.context(), app, return_link("c", page.state));
    const auto events = settle();
    ASSERT_EQ(events.size(), 1u) << c.message;
    EXPECT_EQ(events[0].name, "auth-error");
    EXPECT_EQ(events[0].payload_json, auth_error(c.message));
    EXPECT_EQ(auth_session(sign_in.context()), (AuthStatus{true, "kept@example.com", std::nullopt}));
  }
}

TEST_F(SignInFlow, UnreachablePlatformIsATokenExchangeFailure) {
  const LoginPage page = start_sign_in();
  // The connection ends without any HTTP reply, so the message has no status to quote and says
  // that sending failed. Only its start is compared.
  server.on("POST", fake::kExchangePath).reply(Reply::closed());
  handle_auth_callback(sign_in.context(), app, return_link("c", page.state));
  const auto events = settle();
  ASSERT_EQ(events.size(), 1u);
  const std::string message = events[0].payload()["message"];
  EXPECT_TRUE(message.starts_with("authentication required: token exchange failed: error sending request")) << message;
  EXPECT_FALSE(auth_session(sign_in.context()).signed_in);
}

TEST_F(SignInFlow, ReturnLinksThatCannotCompleteTheSignIn) {
  struct Case {
    std::string link;
    std::optional<std::string> message;  // none: ignored without an event
  };
  // One attempt serves all the cases. Its real state is put into most of the links, so each is
  // refused for the one thing that is wrong with it and not for a foreign state.
  const LoginPage page = start_sign_in();
  // The address must match exactly: a trailing slash, another host or another scheme is enough to
  // refuse it. A missing code or state is reported differently from a state that is present but
  // wrong.
  const std::vector<Case> cases = {
      {"not a link", "malformed auth callback URL"},
      {"varnex://auth/callback/?code=c&state=" + page.state, "unexpected auth callback URL"},
      {"varnex://other/callback?code=c&state=" + page.state, "unexpected auth callback URL"},
      {"https://auth/callback?code=c&state=" + page.state, "unexpected auth callback URL"},
      {"varnex://auth/callback?state=" + page.state, "auth callback missing code or state"},
      {"varnex://auth/callback?code=c", "auth callback missing code or state"},
      {"varnex://auth/callback?code=c&state=wrong",
       "This link belongs to another sign-in attempt. Return to the most recently opened browser tab."},
      // The last of a repeated key counts.
      {"varnex://auth/callback?code=c&state=" + page.state + "&state=later",
       "This link belongs to another sign-in attempt. Return to the most recently opened browser tab."},
  };
  for (const auto& c : cases) {
    app.recorded_events().clear();
    handle_auth_callback(sign_in.context(), app, c.link);
    const auto events = settle();
    ASSERT_EQ(events.size(), 1u) << c.link;
    EXPECT_EQ(events[0].payload_json, auth_error(*c.message)) << c.link;
  }
  // None of them ended the pending sign-in: the right link still works, and
  // an empty code counts as present.
  server.on("POST", fake::kExchangePath).reply(fake::exchange_reply({}));
  app.recorded_events().clear();
  // The repeated key runs the other way round here: state=later comes first and the real state
  // last, so the link matches.
  handle_auth_callback(sign_in.context(), app, "varnex://auth/callback?state=later&code=&state=" + page.state);
  const auto events = settle();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "auth-changed");
  // The empty code is passed on as it is; refusing it is left to the platform.
  EXPECT_EQ(server.requests_to("POST", fake::kExchangePath).at(0).json().at("code"), "");

  // The same link again finds nothing waiting: ignored as a deep link.
  app.recorded_events().clear();
  // The accepted link used up the pending sign-in. A browser may deliver a link twice, and the
  // repeat must neither raise an error event nor spend a second request.
  handle_auth_callback(sign_in.context(), app, return_link("c", page.state));
  EXPECT_TRUE(settle().empty());
  EXPECT_EQ(server.requests_to("POST", fake::kExchangePath).size(), 1u);
}

// Each start replaces the pending state and verifier, so a link from an older tab is refused.
TEST_F(SignInFlow, OnlyTheNewestSignInAttemptIsAccepted) {
  const LoginPage first = start_sign_in();
  const LoginPage second = start_sign_in();
  // If the two attempts shared a state, the first link would be accepted and the refusal below
  // would prove nothing.
  ASSERT_NE(first.state, second.state);
  ASSERT_NE(first.challenge, second.challenge);
  server.on("POST", fake::kExchangePath).reply(fake::exchange_reply({}));

  handle_auth_callback(sign_in.context(), app, return_link("c1", first.state));
  auto events = settle();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload_json,
            auth_error("This link belongs to another sign-in attempt. Return to the most recently opened browser tab."));

  app.recorded_events().clear();
  // This also shows that the refused link did not use up the newer attempt.
  handle_auth_callback(sign_in.context(), app, return_link("c2", second.state));
  events = settle();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "auth-changed");
}

// A pasted link has a person waiting for an answer, so auth_complete_link returns refusals to its
// caller. The same "nothing is waiting" situation is silent when the link arrives through
// handle_auth_callback.
TEST_F(SignInFlow, PastedLinks) {
  server.on("POST", fake::kExchangePath).reply(fake::exchange_reply({}));
  // Nothing pending yet.
  auto refused = auth_complete_link(sign_in.context(), app, "varnex://auth/callback?code=c&state=s");
  ASSERT_FALSE(refused);
  // error_message puts the kind of error in front ("authentication required: "), while text()
  // further down gives the bare sentence.
  EXPECT_EQ(error_message(refused.error()),
            "authentication required: No sign-in is waiting for this link. Select Sign in again, then use the newest "
            "browser tab.");

  const LoginPage page = start_sign_in();
  // Text that cannot be read as an address at all, such as one without a scheme, counts as
  // incomplete. A readable address that is not the exact return address gets the other sentence.
  const std::vector<std::pair<std::string, std::string>> refusals = {
      {"", "Paste the complete Varnex return link."},
      {"   ", "Paste the complete Varnex return link."},
      {"auth/callback?code=c", "Paste the complete Varnex return link."},
      {"varnex://auth/callback/?code=c&state=" + page.state, "This is not a Varnex sign-in return link."},
      {"https://varnex.ai/auth/callback?code=c&state=" + page.state, "This is not a Varnex sign-in return link."},
  };
  for (const auto& [text, message] : refusals) {
    auto result = auth_complete_link(sign_in.context(), app, text);
    ASSERT_FALSE(result) << text;
    EXPECT_EQ(result.error(), AppError::auth(message)) << text;
  }

  // A link without its code is accepted by the command; the problem arrives as an event.
  ASSERT_TRUE(auth_complete_link(sign_in.context(), app, "varnex://auth/callback?state=" + page.state));
  auto events = settle();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload_json, auth_error("auth callback missing code or state"));

  // Spaces and line breaks around the pasted link are fine.
  app.recorded_events().clear();
  // The last three bytes are one em space (U+2003) in UTF-8, so trimming has to cover Unicode
  // white space and not just the ASCII kind.
  ASSERT_TRUE(auth_complete_link(sign_in.context(), app, " \n\t" + return_link("c", page.state) + "\r\n \xE2\x80\x83"));
  events = settle();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "auth-changed");

  // Pasted again: nothing is waiting any more.
  refused = auth_complete_link(sign_in.context(), app, return_link("c", page.state));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "No sign-in is waiting for this link. Select Sign in again, then use the newest browser tab.");
}

// Registration comes before the pending attempt and the browser. If it fails, nothing has been
// started; if only the browser fails, the attempt already exists and can still be completed.
TEST_F(SignInFlow, SchemeRegistrationOrBrowserFailures) {
  app.fail_next_registration("permission denied");
  auto failed = auth_sign_in(sign_in.context(), app);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(),
            AppError::auth("Could not register the desktop sign-in link: permission denied. Install Varnex and try again."));
  EXPECT_TRUE(app.opened().empty());
  // No sign-in started, so a pasted link finds none.
  EXPECT_EQ(auth_complete_link(sign_in.context(), app, return_link("c", "s")).error().text(),
            "No sign-in is waiting for this link. Select Sign in again, then use the newest browser tab.");

  app.fail_next_open("no browser");
  failed = auth_sign_in(sign_in.context(), app);
  ASSERT_FALSE(failed);
  // Unlike the failed registration, this is an execution error and not an authentication one.
  EXPECT_EQ(failed.error(), AppError::execution("could not open system browser: no browser"));
  // The sign-in is pending all the same: the candidate may open the page by hand.
  const auto url = platform::parse_url(app.opened().back());
  std::string state;
  // start_sign_in expects success, so the state is read by hand here. The recorder keeps the
  // address even though opening it failed.
  for (const auto& [k, v] : platform::parse_form_query(*url->query)) {
    if (k == "state") state = v;
  }
  server.on("POST", fake::kExchangePath).reply(fake::exchange_reply({}));
  ASSERT_TRUE(auth_complete_link(sign_in.context(), app, return_link("c", state)));
  EXPECT_EQ(settle().back().name, "auth-changed");
}

TEST_F(SignInFlow, SignOutCancelsAPendingSignInAndWinsOverAnExchangeUnderWay) {
  // Cancelled while pending.
  LoginPage page = start_sign_in();
  // Signing out drops the pending state, so a link that would have matched a moment ago finds
  // nothing.
  auth_sign_out(sign_in.context(), app);
  EXPECT_EQ(auth_complete_link(sign_in.context(), app, return_link("c", page.state)).error().text(),
            "No sign-in is waiting for this link. Select Sign in again, then use the newest browser tab.");

  // Signed out while the exchange is in flight: the sign-out stands.
  page = start_sign_in();
  fake::HeldReply held;  // the exchange's reply waits until the sign-out is done
  server.on("POST", fake::kExchangePath).handle(held.responder(fake::exchange_reply({})));
  // This returns while the reply is still held back, because the exchange runs in the background;
  // otherwise the test would stop here.
  handle_auth_callback(sign_in.context(), app, return_link("c", page.state));
  // The sign-out must fall within the exchange. Without this wait it could run before the request
  // was sent and test the simpler case above again.
  held.wait_arrived();
  // Leaves only what happens from the second sign-out on, so the count below is not raised by
  // earlier events.
  app.recorded_events().clear();
  auth_sign_out(sign_in.context(), app);
  held.let_go();
  const auto events = settle();
  EXPECT_FALSE(held.let_go_by_guard()) << "the sign-out waited for the exchange";
  // One event means the late reply, although a success, added neither auth-changed nor auth-error
  // after the sign-out.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload_json, R"({"signed_in":false,"email":null,"expires_at":null})");
  EXPECT_FALSE(auth_session(sign_in.context()).signed_in);
  // The late reply must not have written a record either, or the next start would be signed in
  // again.
  EXPECT_FALSE(sign_in.stored_record());
}

TEST_F(SignInFlow, InsecurePlatformAddressGetsNoCode) {
  const LoginPage page = start_sign_in();
  // The address changes only after the attempt has begun, so it has to be checked again when the
  // code is about to be sent. The refusal comes as an event because the link arrived as a
  // callback.
  fake::ScopedEnv env(platform::kPlatformUrlVariable, "http://platform.example");
  handle_auth_callback(sign_in.context(), app, return_link("c", page.state));
  const auto events = settle();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload_json,
            auth_error("authentication required: VARNEX_PLATFORM_URL must be an https address (plain http only on "
                       "this computer) before Varnex sends your sign-in to it"));
  EXPECT_TRUE(server.requests().empty());
}

TEST(Pkce, VerifiersAreFreshHexAndMatchTheirChallenge) {
  const Pkce a = new_pkce();
  const Pkce b = new_pkce();
  EXPECT_NE(a.verifier, b.verifier);
  for (const Pkce& p : {a, b}) {
    // 64 characters are within the 43 to 128 that PKCE allows for a verifier, and hex digits need
    // no escaping.
    ASSERT_EQ(p.verifier.size(), 64u);
    EXPECT_EQ(p.verifier.find_first_not_of("0123456789abcdef"), std::string::npos) << p.verifier;
    EXPECT_EQ(p.challenge, pkce_challenge(p.verifier));
  }
}

}  // namespace
}  // namespace varnex::auth
