// The session start against the loopback platform over real HTTP.
#include <gtest/gtest.h>

#include "fake_platform/sim_routes.hpp"
#include "session_setup/session_start.hpp"
#include "sync_road/road_fixture.hpp"

namespace varnex::session_setup {
namespace {

using fake::Reply;
using testing_support::RoadFixture;

// Scripts a platform on which the start succeeds; a test then changes one reply or one state field
// to make it fail at a chosen point.
class BeginSession : public ::testing::Test, protected RoadFixture {
 protected:
  // Also called by hand between the cases of FailingStepsLeaveTheSessionJoined, so it must set
  // again whatever a case or a start may have changed.
  void SetUp() override {
    // The start needs a joined session with consent accepted; without either it is refused before
    // the first step.
    core.state.update([](session::SessionFields& f) {
      f.status = session::SessionStatus::joined;
      f.platform_session_id = "s-1";
      f.consent_policy_version = "v1";
      f.consent_accepted = true;
    });
    // The minimum, 0.1.0, is below the 0.2.1 the app reports in its preflight user agent, so the
    // version step passes.
    server.on("GET", std::string(fake::kVersionPath)).reply(Reply::json(200, R"({"minimum":"0.1.0","latest":"0.2.1"})"));
    server.on("POST", "/api/sim/sessions/s-1/preflight")
        .reply(Reply::json(200, R"({"ok":true,"canStart":true,"preflightId":"p"})"));
    server.on("GET", "/api/sim/sessions/s-1").reply(Reply::json_value(200, fake::full_session_json()));
    server.on("POST", "/api/sim/sessions/s-1/start")
        .reply(Reply::json(200, R"({"startedAt":"2026-12-15T10:00:00Z","endsAt":"2026-12-15T11:30:00Z"})"));
  }

  // "step:state" of every progress event so far.
  std::vector<std::string> progress() {
    std::vector<std::string> out;
    for (const auto& e : app.recorded_events().named("provision-progress")) {
      const auto p = e.payload();
      out.push_back(p["step"].get<std::string>() + ":" + p["state"].get<std::string>());
    }
    return out;
  }
  // Gives an empty string both when there are no events and when the last one carries no message.
  std::string last_failure() {
    const auto events = app.recorded_events().named("provision-progress");
    return events.empty() ? "" : events.back().payload().value("message", "");
  }
};

TEST_F(BeginSession, StartsWithEveryStepInOrder) {
  auto view = begin_session(sign_in.context(), core, sign_in.version_check(), &app);
  ASSERT_TRUE(view) << error_message(view.error());
  EXPECT_EQ(view->status, session::SessionStatus::active);
  EXPECT_EQ(view->started_at, "2026-12-15T10:00:00Z");
  // The runtime check comes before the start request, so a missing test runner is found before the
  // platform starts the timer. The files are laid out only after the start is granted.
  const std::vector<std::string> want = {"version:started", "version:ok",     "preflight:started",
                                         "preflight:ok",    "fetch:started",  "fetch:ok",
                                         "runtime:started", "runtime:ok",     "start:started",
                                         "start:ok",        "materialize:started", "materialize:ok"};
  EXPECT_EQ(progress(), want);
  const auto sent = server.requests_to("POST", "/api/sim/sessions/s-1/preflight");
  ASSERT_EQ(sent.size(), 1u);
  // Compared as text, so the order of the keys and the absence of spaces matter too.
  EXPECT_EQ(sent[0].body,
            R"({"localStorageOk":true,"userAgent":"varnex-desktop/0.2.1","viewportHeight":900,"viewportWidth":1440})");
  EXPECT_EQ(core.state.get_server_revision(), 3u);
  // The start must be the newest line of the event journal, with an empty object as payload, not
  // null.
  EXPECT_EQ(event_lines().back()["kind"], "session_started");
  EXPECT_EQ(event_lines().back()["payload"], nlohmann::json::object());

  // The first call left the session active, so the second fails on its status even though every
  // reply is still scripted.
  auto again = begin_session(sign_in.context(), core, sign_in.version_check(), &app);
  ASSERT_FALSE(again);
  EXPECT_EQ(error_message(again.error()), "execution error: session already started");
}

TEST_F(BeginSession, FailingStepsLeaveTheSessionJoined) {
  // Declared ahead of the cases because their lambdas capture it by reference and run later, in
  // the loop.
  auto remote_less = fake::full_session_json();
  remote_less["workbench"]["testCommand"] = {"no-such-runner-xyz", "-q"};
  struct Case {
    std::string name;
    std::function<void()> script;
    std::vector<std::string> tail;  // the last progress events
    std::string error;
  };
  // When preflight says no, the request itself succeeds, so "preflight:ok" is reported first and
  // "preflight:failed" follows once canStart is read as false. The other two fail within their
  // step and report no ok for it.
  const std::vector<Case> cases = {
      {"preflight says no",
       [&] {
         server.on("POST", "/api/sim/sessions/s-1/preflight")
             .reply(Reply::json(200, R"({"ok":true,"canStart":false,"preflightId":"p"})"));
       },
       {"preflight:started", "preflight:ok", "preflight:failed"},
       "execution error: preflight did not pass; check your connection and try again"},
      {"runner missing",
       [&] { server.on("GET", "/api/sim/sessions/s-1").reply(Reply::json_value(200, remote_less)); },
       {"runtime:started", "runtime:failed"},
       "execution error: the scenario's test runner 'no-such-runner-xyz' was not found on this computer (looked in "
       "/usr/local/bin, /usr/bin, /bin). Install it to run tests locally, or contact support — your timer has not "
       "started."},
      {"start refused",
       [&] { server.on("POST", "/api/sim/sessions/s-1/start").reply(Reply::json(500, R"({"error":"busy"})")); },
       {"start:started", "start:failed"}, "platform error: start session: busy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the good replies back, so the override of the previous case does not leak into this
    // one. Without it the "runner missing" case would still stop at preflight.
    SetUp();
    // Events and requests pile up over the cases, so both are cleared to let the checks below see
    // this case alone.
    app.recorded_events().clear();
    server.clear_requests();
    c.script();
    auto out = begin_session(sign_in.context(), core, sign_in.version_check(), &app);
    ASSERT_FALSE(out);
    EXPECT_EQ(error_message(out.error()), c.error);
    const auto events = progress();
    // Must stop the test here: with fewer events than the tail, the iterator below would point
    // before the beginning of the vector.
    ASSERT_GE(events.size(), c.tail.size());
    EXPECT_EQ(std::vector<std::string>(events.end() - static_cast<std::ptrdiff_t>(c.tail.size()), events.end()), c.tail);
    // The preflight refusal reaches the progress event without its "execution error: " prefix; the
    // other cases carry the full error text.
    EXPECT_EQ(last_failure(), c.name == "preflight says no" ? "preflight did not pass; check your connection and try again"
                                                             : c.error);
    EXPECT_EQ(core.state.copy().status, session::SessionStatus::joined);
    // The first two cases fail before the start step, so no start request may have gone out. The
    // third fails on the reply to that very request.
    if (c.name != "start refused") {
      EXPECT_TRUE(server.requests_to("POST", "/api/sim/sessions/s-1/start").empty());
    }
  }
}

TEST_F(BeginSession, ChecksBeforeAnyStep) {
  // Everything else stays ready to start, so the refusal can only come from consent. It comes
  // before "version:started", which is why no progress is expected.
  core.state.update([](session::SessionFields& f) { f.consent_accepted = false; });
  auto out = begin_session(sign_in.context(), core, sign_in.version_check(), &app);
  ASSERT_FALSE(out);
  EXPECT_EQ(error_message(out.error()), "execution error: consent must be accepted before starting");
  EXPECT_TRUE(progress().empty());
}

}  // namespace
}  // namespace varnex::session_setup
