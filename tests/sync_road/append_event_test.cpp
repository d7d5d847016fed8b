// Session events: the local line and the best-effort platform copy, against
// the loopback platform over real HTTP.
#include <gtest/gtest.h>

#include "events/session_events.hpp"
#include "sync_road/road_fixture.hpp"

namespace varnex::events {
namespace {

using fake::Reply;
using testing_support::RoadFixture;

constexpr std::string_view kEvents = "/api/sim/sessions/s-1/events";

// Starts each test with an active session and a platform that accepts event posts as "ev-9"; a
// test needing another answer registers its own.
class AppendEvent : public ::testing::Test, protected RoadFixture {
 protected:
  void SetUp() override {
    activate();
    server.on("POST", std::string(kEvents)).reply(Reply::json(200, R"({"id":"ev-9","duplicate":false})"));
  }
  std::vector<fake::RecordedRequest> posts() const { return server.requests_to("POST", kEvents); }
};

TEST_F(AppendEvent, MapsPageKindsToPlatformPosts) {
  struct Case {
    std::string kind;
    nlohmann::json payload;
    nlohmann::json posted;  // the post body without its clientEventId
  };
  // brief_opened and milestone_acknowledged are posted under another eventType, the rest under
  // their own name. The original kind travels as local_kind unless the payload already has one
  // ("mine" stays), and a null payload is posted as an object holding just that key.
  const std::vector<Case> cases = {
      {"brief_opened", nlohmann::json::object(),
       {{"eventType", "resource_opened"}, {"resourceId", "brief"}, {"payload", {{"local_kind", "brief_opened"}}}}},
      {"milestone_acknowledged", {{"m", 1}},
       {{"eventType", "workspace_action"}, {"payload", {{"m", 1}, {"local_kind", "milestone_acknowledged"}}}}},
      {"task_completed", {{"taskId", "t1"}},
       {{"eventType", "task_completed"}, {"payload", {{"taskId", "t1"}, {"local_kind", "task_completed"}}}}},
      {"task_reopened", {{"local_kind", "mine"}}, {{"eventType", "task_reopened"}, {"payload", {{"local_kind", "mine"}}}}},
      {"curveball_acknowledged", nullptr,
       {{"eventType", "curveball_acknowledged"}, {"payload", {{"local_kind", "curveball_acknowledged"}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // Drops the previous row's request, so the count of one below covers this row alone.
    server.clear_requests();
    auto seq = append_event(sign_in.context(), core, FrontendEvent{c.kind, c.payload});
    ASSERT_TRUE(seq) << error_message(seq.error());
    ASSERT_EQ(posts().size(), 1u);
    auto body = posts()[0].json();
    const std::string id = body["clientEventId"];
    EXPECT_TRUE(id.starts_with("varnex-desktop-"));
    // The prefix takes 15 characters, which leaves 36 for the id, the length of a UUID's text
    // form.
    EXPECT_EQ(id.size(), 51u);
    // The id's tail is not known beforehand, so it is checked above and removed before the whole
    // body is compared.
    body.erase("clientEventId");
    EXPECT_EQ(body, c.posted);
    const auto line = event_lines().back();
    EXPECT_EQ(line["seq"], *seq);
    EXPECT_EQ(line["kind"], c.kind);
    EXPECT_EQ(line["payload"], c.payload);  // as given, null included
    EXPECT_EQ(line["platform_event_id"], "ev-9");
  }
}

TEST_F(AppendEvent, AFailedPostIsStillLoggedWithoutItsId) {
  struct Case {
    std::string name;
    Reply reply;
  };
  // A 200 whose body cannot be read counts as failed like the rest, since it gives no id to log.
  // In each row the append itself succeeds and the line keeps its number.
  const std::vector<Case> cases = {
      {"409", Reply::json(409, R"({"error":"ended"})")},
      {"500", Reply::json(500, R"({"error":"boom"})")},
      {"unreadable", Reply::text(200, "ok")},
      {"unreachable", Reply::closed()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes the place of the accepting answer from SetUp, which would otherwise supply an id.
    server.on("POST", std::string(kEvents)).reply(c.reply);
    auto seq = append_event(sign_in.context(), core, FrontendEvent{"tests_run", {{"passed", 3}}});
    ASSERT_TRUE(seq) << error_message(seq.error());
    const auto line = event_lines().back();
    EXPECT_EQ(line["seq"], *seq);
    EXPECT_FALSE(line.contains("platform_event_id"));
  }
}

TEST_F(AppendEvent, RefusedKindsTakeNoNumberAndLeaveNoLine) {
  const std::uint64_t before = core.seq.peek();
  // Kinds match exactly: a capital letter or a trailing space is enough for refusal.
  // sync_completed is refused here although record_session_event accepts it, so a page cannot
  // report it through append_event.
  for (const std::string& kind : std::vector<std::string>{"file_saved", "Tests_run", "tests_run ", "sync_completed"}) {
    auto out = append_event(sign_in.context(), core, FrontendEvent{kind, nullptr});
    ASSERT_FALSE(out);
    EXPECT_EQ(error_message(out.error()), "execution error: event kind not allowed: " + kind);
  }
  // peek() reads the next number without taking it, so an equal value shows that no refused kind
  // used one up.
  EXPECT_EQ(core.seq.peek(), before);
  EXPECT_TRUE(event_lines().empty());
  EXPECT_TRUE(posts().empty());
}

TEST_F(AppendEvent, OnlyAnActiveSessionPosts) {
  // A joined session still has its workspace, so the line is logged with a number but nothing is
  // posted.
  core.state.update([](session::SessionFields& f) { f.status = session::SessionStatus::joined; });
  auto logged = append_event(sign_in.context(), core, FrontendEvent{"message_sent", nullptr});
  ASSERT_TRUE(logged);
  EXPECT_TRUE(posts().empty());
  EXPECT_FALSE(event_lines().back().contains("platform_event_id"));

  // Without a workspace the append fails before a number is taken.
  core.state.update([](session::SessionFields& f) {
    f.status = session::SessionStatus::idle;
    f.workspace_root.reset();
  });
  auto none = append_event(sign_in.context(), core, FrontendEvent{"message_sent", nullptr});
  ASSERT_FALSE(none);
  EXPECT_EQ(error_code(none.error().kind()), "no_session");
  // The first append took *logged, so the next number is one higher; had the failed append taken
  // one, it would be two higher.
  EXPECT_EQ(core.seq.peek(), *logged + 1);
}

TEST_F(AppendEvent, SyncKindsStayLocal) {
  // The session is active and the platform would accept a post, so it is the kind alone that keeps
  // these local.
  for (const char* kind : {"sync_completed", "sync_conflict", "sync_conflict_resolved"}) {
    ASSERT_TRUE(record_session_event(sign_in.context(), core, kind, nlohmann::json::object()));
  }
  EXPECT_TRUE(posts().empty());
  EXPECT_EQ(event_lines().size(), 3u);
}

TEST_F(AppendEvent, ConflictResolvedEndsTheConflictPhaseOnly) {
  struct Case {
    SyncPhase before;
    SyncPhase after;
  };
  // Only the phase depends on the row: a conflict becomes synced, while sync_failed stays. The
  // journal is cleared in both.
  const std::vector<Case> cases = {{SyncPhase::conflict, SyncPhase::synced}, {SyncPhase::sync_failed, SyncPhase::sync_failed}};
  for (const auto& c : cases) {
    sync::Journal journal;
    journal.dirty_paths = {"a.txt"};
    journal.attempts = 3;
    journal.last_error = "x";
    journal.conflict_server_rev = 4;
    ASSERT_TRUE(core.sync.save(journal));
    // Set after the save, because saving would turn sync_failed into saved_local and spoil the
    // second row.
    core.sync.set_phase(c.before);
    app.recorded_events().clear();
    // The payload's revision 5 becomes last_synced_rev, and the strategy argument replaces the
    // payload's "old" in the logged line.
    record_sync_conflict_resolved(sign_in.context(), core, &app, "keep_local", {{"strategy", "old"}, {"revision", 5}});
    EXPECT_EQ(core.sync.phase(), c.after);
    const auto now = core.sync.load();
    EXPECT_TRUE(now.dirty_paths.empty());
    EXPECT_EQ(now.attempts, 0u);
    EXPECT_EQ(now.last_error, std::nullopt);
    EXPECT_EQ(now.conflict_server_rev, std::nullopt);
    EXPECT_EQ(now.last_synced_rev, 5u);
    EXPECT_EQ(event_lines().back()["payload"], nlohmann::json::parse(R"({"revision":5,"strategy":"keep_local"})"));
    EXPECT_EQ(sync_changed_count(), 1u);
  }
}

}  // namespace
}  // namespace varnex::events
