// Joining, consent and the notes save against the loopback platform over
// real HTTP.
#include <gtest/gtest.h>

#include "fake_platform/sim_routes.hpp"
#include "session_setup/session_join.hpp"
#include "sync_road/road_fixture.hpp"

namespace varnex::session_setup {
namespace {

using fake::Reply;
using testing_support::RoadFixture;

// Joins by code or from the inbox, beginning with no session held. Each test scripts the replies
// itself, since the preview and the session differ from case to case.
class Join : public ::testing::Test, protected RoadFixture {
 protected:
  // The wildcard stands for whatever code the test uses. The accept route used by the inbox also
  // fits the wildcard, but both give the same reply, so it does not matter which one answers.
  void script_road(const nlohmann::json& preview, const nlohmann::json& session) {
    server.on("GET", "/api/sim/invitations/*").reply(Reply::json_value(200, preview));
    server.on("POST", "/api/sim/invitations/*").reply(Reply::json(200, R"({"sessionId":"s-1"})"));
    server.on("POST", "/api/sim/invitations/accept").reply(Reply::json(200, R"({"sessionId":"s-1"})"));
    server.on("GET", "/api/sim/sessions/s-1").reply(Reply::json_value(200, session));
  }
  session::SessionStatus status() const { return core.state.copy().status; }
};

TEST_F(Join, ByInviteCode) {
  auto session = fake::full_session_json();
  // Made different from the "Billing fix" of the preview, so that the view shows which source
  // wins: the title of the fetched session.
  session["content"]["title"] = "Billing fix, week 2";
  script_road(fake::invitation_preview_json("Acme", "Billing fix"), session);
  // The outer blanks are trimmed and the rest is percent-encoded: "AB C/1" becomes "AB%20C%2F1". A
  // raw slash would split the code into two path segments.
  auto view = join_session(sign_in.context(), core, "  AB C/1 ");
  ASSERT_TRUE(view) << error_message(view.error());
  EXPECT_EQ(view->status, session::SessionStatus::joined);
  EXPECT_EQ(view->title, "Billing fix, week 2");
  EXPECT_EQ(view->organization, "Acme");
  EXPECT_EQ(view->platform_session_id, "s-1");

  const auto previews = server.requests_to("GET", "/api/sim/invitations/AB%20C%2F1");
  ASSERT_EQ(previews.size(), 1u);
  // The preview goes out without credentials even though the user is signed in; only the accept
  // request carries the token and the cookie.
  EXPECT_FALSE(previews[0].header("Authorization"));
  EXPECT_FALSE(previews[0].header("Cookie"));
  const auto accepts = server.requests_to("POST", "/api/sim/invitations/AB%20C%2F1");
  ASSERT_EQ(accepts.size(), 1u);
  EXPECT_TRUE(accepts[0].header("Authorization"));
  EXPECT_TRUE(accepts[0].header("Cookie"));
  // A successful join also saves the session record in a workspace folder named after the session
  // id.
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "sessions" / "s-1" / ".varnex" / "session.json"));

  // Held now: a second join is refused before anything is sent.
  server.clear_requests();
  auto again = join_session(sign_in.context(), core, "X");
  ASSERT_FALSE(again);
  EXPECT_EQ(error_message(again.error()),
            "execution error: a session is already in progress; restart the app to join another");
  auto by_id = accept_invitation_by_id(sign_in.context(), core, "inv", "Acme", "T");
  ASSERT_FALSE(by_id);
  // Covers both refused calls: neither joining by code nor accepting by id may reach the platform
  // while a session is held.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Join, FailuresLeaveTheSessionIdle) {
  auto no_reason = fake::invitation_preview_json();
  no_reason["ok"] = false;
  // Copied after ok was set to false, so this preview is refused as well. An empty reason is shown
  // as it is; "unknown reason" stands in only when none is given.
  auto empty_reason = no_reason;
  empty_reason["reason"] = "";
  auto no_detail = fake::invitation_preview_json();
  // A preview without its invitation detail counts as a fault of the platform's reply, hence
  // "platform error" and not "execution error".
  no_detail.erase("invitation");
  auto web_only = fake::full_session_json();
  // The gate belongs to the session, which is fetched only after the invitation is accepted.
  web_only["gate"]["desktopRequired"] = false;
  struct Case {
    std::string name;
    std::string code;
    nlohmann::json preview;
    nlohmann::json session;
    std::string error;
    // Whether the accept request has gone out by the time the join fails. Only "web only" gets
    // that far.
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"blank code", " \t ", fake::invitation_preview_json(), fake::full_session_json(),
       "execution error: invite code is required", false},
      {"no reason", "c", no_reason, fake::full_session_json(), "execution error: invitation not available: unknown reason",
       false},
      {"empty reason", "c", empty_reason, fake::full_session_json(), "execution error: invitation not available: ",
       false},
      {"no detail", "c", no_detail, fake::full_session_json(),
       "platform error: invitation preview missing invitation detail", false},
      {"web only", "c", fake::invitation_preview_json(), web_only,
       "execution error: this assignment is not configured for the desktop app", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.clear_requests();
    // Replaces both the preview and the session of the previous case.
    script_road(c.preview, c.session);
    auto out = join_session(sign_in.context(), core, c.code);
    ASSERT_FALSE(out);
    EXPECT_EQ(error_message(out.error()), c.error);
    EXPECT_EQ(status(), session::SessionStatus::idle);
    EXPECT_EQ(server.requests_to("POST", "/api/sim/invitations/c").size(), c.accepted ? 1u : 0u);
  }
  // Checked once for all the cases: no failed join may leave a folder behind, not even the one
  // whose invitation was already accepted.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "sessions"));
}

TEST_F(Join, FromTheInbox) {
  script_road(fake::invitation_preview_json(), fake::full_session_json());
  // No preview is read on this road, so the organization is the one the caller passes in. The
  // title passed in gives way to the one in the session's content.
  auto view = accept_invitation_by_id(sign_in.context(), core, "   ", "Org as shown", "Title as shown");
  ASSERT_TRUE(view) << error_message(view.error());
  EXPECT_EQ(view->organization, "Org as shown");
  EXPECT_EQ(view->title, "Billing fix");  // the content's own title wins
  const auto accepts = server.requests_to("POST", "/api/sim/invitations/accept");
  ASSERT_EQ(accepts.size(), 1u);
  EXPECT_EQ(accepts[0].body, R"({"invitationId":""})");
}

// Uses no RoadFixture, because it needs a sign-in that has not happened yet.
TEST(JoinSignedOut, SignInComesBeforeTheCode) {
  fake::FakePlatform server;
  fake::FakeSignIn sign_in(server);
  session::SessionCore core{sign_in.clock()};
  // The code is blank on purpose: if it were checked first, the error would be "invite code is
  // required".
  auto out = join_session(sign_in.context(), core, "   ");
  ASSERT_FALSE(out);
  EXPECT_EQ(error_message(out.error()), "authentication required: sign in first, then enter your invite code");
  EXPECT_TRUE(server.requests_to("GET", "/api/sim/invitations/").empty());
}

// Begins each test with a joined session that holds policy version v7 and has not accepted it.
class Consent : public ::testing::Test, protected RoadFixture {
 protected:
  void SetUp() override {
    script_joined();
  }
  void script_joined(bool accepted = false) {
    core.state.update([&](session::SessionFields& f) {
      f.status = session::SessionStatus::joined;
      f.platform_session_id = "s-1";
      f.consent_policy_version = "v7";
      f.consent_accepted = accepted;
    });
  }
  std::vector<fake::RecordedRequest> posts() const { return server.requests_to("POST", "/api/sim/sessions/s-1/consent"); }
};

TEST_F(Consent, RecordsThePolicyOfTheJoin) {
  // The reply names v8 while the session holds v7, so the request body below shows that the
  // version sent is the one held in the session.
  server.on("POST", "/api/sim/sessions/s-1/consent").reply(Reply::json(200, R"({"consentId":"c","policyVersion":"v8"})"));
  auto view = accept_consent(sign_in.context(), core);
  ASSERT_TRUE(view) << error_message(view.error());
  EXPECT_TRUE(view->consent_accepted);
  EXPECT_EQ(view->status, session::SessionStatus::joined);
  ASSERT_EQ(posts().size(), 1u);
  EXPECT_EQ(posts()[0].body, R"({"accepted":true,"policyVersion":"v7"})");
  // Accepted already: answered at once.
  ASSERT_TRUE(accept_consent(sign_in.context(), core));
  // Still one request: the second call succeeded without asking the platform again.
  EXPECT_EQ(posts().size(), 1u);
}

// A 409 is recognized by its status alone, so its body need not be JSON and is not shown. The 403
// passes on the platform's own error text, and a 200 without policyVersion is still a failure.
TEST_F(Consent, RefusalsLeaveTheFlag) {
  struct Case {
    std::string name;
    Reply reply;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"policy changed", Reply::text(409, "whatever"),
       "platform error: consent policy changed; please re-open the assignment"},
      {"missing field", Reply::json(200, R"({"consentId":"c"})"),
       "platform error: bad consent response: error decoding response body"},
      {"refused", Reply::json(403, R"({"error":"not yours"})"), "platform error: record consent: not yours"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.on("POST", "/api/sim/sessions/s-1/consent").reply(c.reply);
    auto out = accept_consent(sign_in.context(), core);
    ASSERT_FALSE(out);
    EXPECT_EQ(error_message(out.error()), c.error);
    // Consent counts only once the reply has been read in full, so a 200 with a field missing must
    // not set the flag.
    EXPECT_FALSE(core.state.copy().consent_accepted);
  }
}

TEST_F(Consent, NeedsAJoinedSession) {
  // The texts are searched for inside the message, so they need not include its prefix.
  const std::vector<std::pair<session::SessionStatus, std::string>> cases = {
      {session::SessionStatus::idle, "no active session"},
      {session::SessionStatus::active, "execution error: session already started"},
      {session::SessionStatus::submitted, "session already submitted"},
  };
  for (const auto& [status, text] : cases) {
    // Only the status changes; consent stays not accepted, so the shortcut for consent already
    // given cannot answer in place of the status check.
    core.state.update([&](session::SessionFields& f) { f.status = status; });
    auto out = accept_consent(sign_in.context(), core);
    ASSERT_FALSE(out);
    EXPECT_NE(error_message(out.error()).find(text), std::string::npos) << error_message(out.error());
  }
  // The status is checked before anything is sent, so no case may have produced a request.
  EXPECT_TRUE(posts().empty());
}

// Saves notes in an active session whose server revision starts at 5; that number is the
// baseRevision of the first save.
class SyncState : public ::testing::Test, protected RoadFixture {
 protected:
  void SetUp() override { activate(5); }
  std::vector<fake::RecordedRequest> saves() const { return server.requests_to("PATCH", "/api/sim/sessions/s-1/state"); }
};

TEST_F(SyncState, SavesAndKeepsTheRevision) {
  // One reply for each of the three saves, in order. The revision held goes from 5 to 6, then to
  // the 9 named by the conflict, then the last save is answered with 10.
  server.on("PATCH", "/api/sim/sessions/s-1/state")
      .reply(Reply::json(200, R"({"revision":6})"))
      .then(Reply::json(409, R"({"conflict":{"revision":9}})"))
      .then(Reply::json(200, R"({"revision":10})"));
  auto saved = sync_state(sign_in.context(), core.state, "notes", std::nullopt);
  ASSERT_TRUE(saved) << error_message(saved.error());
  EXPECT_EQ(*saved, 6u);
  // Sent on base 6 and refused, yet the session takes over the server's 9. The next save therefore
  // goes out on base 9 instead of meeting the same conflict again. The refused notes are not
  // resent by the call itself.
  auto conflict = sync_state(sign_in.context(), core.state, "n", nlohmann::json{{"k", 1}});
  ASSERT_FALSE(conflict);
  EXPECT_EQ(error_message(conflict.error()), "revision conflict: expected rev 6, server rev 9");
  EXPECT_EQ(core.state.get_server_revision(), 9u);
  // A workspace of JSON null is treated like nullopt: the body leaves the key out rather than
  // sending null.
  ASSERT_TRUE(sync_state(sign_in.context(), core.state, "n", nlohmann::json(nullptr)));
  const auto sent = saves();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].body, R"({"baseRevision":5,"notes":"notes"})");
  EXPECT_EQ(sent[1].body, R"({"baseRevision":6,"notes":"n","workspace":{"k":1}})");
  EXPECT_EQ(sent[2].body, R"({"baseRevision":9,"notes":"n"})");
  // The conflict does not stick: the save that succeeded after it brings the phase back to synced.
  EXPECT_EQ(core.sync.phase(), SyncPhase::synced);
  EXPECT_EQ(sync_changed_count(), 0u);
}

TEST_F(SyncState, AFailureKeepsTheRevision) {
  server.on("PATCH", "/api/sim/sessions/s-1/state").reply(Reply::json(500, R"({"error":"down"})"));
  ASSERT_FALSE(sync_state(sign_in.context(), core.state, "n", std::nullopt));
  // The 500 names no revision, so the old one stays and a later save would use base 5 again.
  EXPECT_EQ(core.state.get_server_revision(), 5u);
  // A joined session is not enough for saving notes; it must be active. The refusal comes before
  // any request, so the count below stays at the one failed save.
  core.state.update([](session::SessionFields& f) { f.status = session::SessionStatus::joined; });
  auto out = sync_state(sign_in.context(), core.state, "n", std::nullopt);
  ASSERT_FALSE(out);
  EXPECT_EQ(error_code(out.error().kind()), "no_session");
  EXPECT_EQ(saves().size(), 1u);
}

}  // namespace
}  // namespace varnex::session_setup
