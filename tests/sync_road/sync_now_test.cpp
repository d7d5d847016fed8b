// Pushing the workspace to the loopback platform over real HTTP.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "fake_platform/held_reply.hpp"
#include "session/session_files.hpp"
#include "sync/sync_push.hpp"
#include "support/lock_wait.hpp"
#include "support/unprivileged.hpp"
#include "sync_road/road_fixture.hpp"

namespace varnex::sync {
namespace {

using fake::Reply;
using testing_support::RoadFixture;
using testing_support::put;

using testing_support::kState;

// Each test gets its own loopback server, signed-in context, session core and temporary workspace
// from RoadFixture, with the session already active at server revision 5. Tests call sync_now
// directly and then compare three views of the outcome: the summary it returns, the journal and
// state held by the core, and the PATCH requests the server recorded, which saves() lists in
// order.
class SyncNow : public ::testing::Test, protected RoadFixture {
 protected:
  void SetUp() override { activate(); }
  std::vector<fake::RecordedRequest> saves() const { return server.requests_to("PATCH", kState); }
};

TEST_F(SyncNow, NothingToDoSendsNothing) {
  // None of these phases asks for a push while no path is dirty, and each must come back
  // unchanged. No PATCH reply is scripted, since no request may go out.
  for (const SyncPhase phase : {SyncPhase::synced, SyncPhase::saved_local, SyncPhase::syncing, SyncPhase::conflict}) {
    SCOPED_TRACE(sync_phase_name(phase));
    core.sync.set_phase(phase);
    auto summary = sync_now(sign_in.context(), core, &app);
    ASSERT_TRUE(summary) << error_message(summary.error());
    EXPECT_EQ(summary->phase, phase);
  }
  EXPECT_TRUE(saves().empty());
  EXPECT_EQ(sync_changed_count(), 0u);
  // A call with nothing to do does not create the journal file either.
  EXPECT_FALSE(std::filesystem::exists(root() / ".varnex" / "sync-journal.json"));
}

TEST_F(SyncNow, RequiresAnActiveSession) {
  const std::vector<std::pair<session::SessionStatus, std::string>> cases = {
      {session::SessionStatus::idle, "no_session"},
      {session::SessionStatus::joined, "no_session"},
      {session::SessionStatus::submitted, "already_submitted"},
  };
  // The one core is reused, so each round overwrites the status the round before it left. An idle
  // and a joined session share a code, while a submitted one gets its own.
  for (const auto& [status, code] : cases) {
    core.state.update([&](session::SessionFields& f) { f.status = status; });
    auto out = sync_now(sign_in.context(), core, &app);
    ASSERT_FALSE(out);
    EXPECT_EQ(error_code(out.error().kind()), code);
  }
  EXPECT_TRUE(saves().empty());
}

// A state folder its user may not write (made read-only by a tool or by
// hand): the push reaches the platform, and the answer names the folder and
// what to do instead of the system's bare text.
TEST_F(SyncNow, AReadOnlyStateFolderIsNamed) {
  // The save has to come before the folder is closed, because it leaves the dirty mark that makes
  // sync_now push at all.
  save("a.txt", "ay");
  server.on("PATCH", std::string(kState)).reply(Reply::json(200, R"({"revision":9})"));
  testing_support::readable_for_everyone(root());
  testing_support::hand_to_unprivileged(root());
  // Permission bits do not stop root, so the folder is handed to an unprivileged user and the push
  // runs as that user. The outcome comes back as plain text, with "ok" standing for a push that
  // wrongly succeeded.
  const std::string answer = testing_support::run_unprivileged([&] {
    ::chmod((root() / ".varnex").c_str(), 0555);
    auto summary = sync_now(sign_in.context(), core, &app);
    return summary ? std::string("ok") : error_message(summary.error());
  });
  ::chmod((root() / ".varnex").c_str(), 0755);
  EXPECT_EQ(answer, "io error: the workspace's .varnex folder " + (root() / ".varnex").string() +
                        " cannot be written: Permission denied (os error 13); make it writable again, then try again");
  EXPECT_EQ(saves().size(), 1u);
}

// Only a.txt is saved through the client; the other files are put straight on disk. One dirty path
// is enough to send every file the walk accepts, not just the changed one.
TEST_F(SyncNow, PushesTheWholeWorkspaceAndLogsTheSave) {
  put(root() / "BRIEF.md", "brief");
  put(root() / "docs" / "BRIEF.md", "inner brief");
  put(root() / "src" / ".varnex" / "x", "hidden");
  put(root() / "b.txt", "bee");
  save("a.txt", "ay");
  server.on("PATCH", std::string(kState)).reply(Reply::json(200, R"({"revision":9})"));

  auto summary = sync_now(sign_in.context(), core, &app);
  ASSERT_TRUE(summary) << error_message(summary.error());
  ASSERT_EQ(saves().size(), 1u);
  // The brief is left out only at the root, so docs/BRIEF.md is sent, while a .varnex folder is
  // skipped at any depth, here under src. The body is compared as text, which also pins the order
  // of its keys and paths.
  EXPECT_EQ(saves()[0].body,
            R"({"baseRevision":5,"workspace":{"files":{"a.txt":"ay","b.txt":"bee","docs/BRIEF.md":"inner brief"}}})");
  EXPECT_EQ(summary->phase, SyncPhase::synced);
  EXPECT_EQ(summary->server_revision, 9u);
  EXPECT_TRUE(summary->dirty_paths.empty());
  EXPECT_TRUE(summary->last_synced_at);
  EXPECT_EQ(core.state.get_server_revision(), 9u);
  // One completed push announces two changes; the call further down that finds nothing to do must
  // leave the count at 2.
  EXPECT_EQ(sync_changed_count(), 2u);
  const auto lines = event_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["kind"], "sync_completed");
  // The payload counts the 3 files sent, not the single dirty path, and carries the revision from
  // the reply.
  EXPECT_EQ(lines[0]["payload"], nlohmann::json::parse(R"({"files":3,"revision":9})"));
  // The event stays in the local log: it has no platform id, and nothing is posted to the
  // session's events route.
  EXPECT_FALSE(lines[0].contains("platform_event_id"));
  EXPECT_TRUE(server.requests_to("POST", "/api/sim/sessions/s-1/events").empty());

  // Nothing dirty any more: the next call is a no-op.
  ASSERT_TRUE(sync_now(sign_in.context(), core, &app));
  EXPECT_EQ(saves().size(), 1u);
  EXPECT_EQ(sync_changed_count(), 2u);
}

TEST_F(SyncNow, FailuresCountUntilASaveSucceeds) {
  save("a.txt", "x");
  server.on("PATCH", std::string(kState))
      .reply(Reply::json(500, R"({"error":"db down"})"))
      .then(Reply::json(503, R"({"error":"maintenance"})"))
      .then(Reply::json(200, R"({"revision":6})"));
  // A refusal by the platform is not an error of the call. The result still holds a summary, and
  // the failure shows in its phase and last_error.
  ASSERT_TRUE(sync_now(sign_in.context(), core, &app));
  auto second = sync_now(sign_in.context(), core, &app);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->phase, SyncPhase::sync_failed);
  // The text comes from the latest reply, the 503, and replaces the "db down" of the first
  // attempt.
  EXPECT_EQ(second->last_error, "platform error: save state: maintenance");
  EXPECT_EQ(second->dirty_paths, std::vector<std::string>{"a.txt"});
  // A failed push moves nothing forward: the base stays at 5, the path stays dirty, and no event
  // is logged.
  EXPECT_EQ(second->server_revision, 5u);
  EXPECT_EQ(core.sync.load().attempts, 2u);
  EXPECT_FALSE(std::filesystem::exists(root() / ".varnex" / "events.jsonl"));

  auto third = sync_now(sign_in.context(), core, &app);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->phase, SyncPhase::synced);
  EXPECT_EQ(third->last_error, std::nullopt);
  // The count goes 1, 2 over the two failures and returns to 0 with the save that succeeds.
  EXPECT_EQ(core.sync.load().attempts, 0u);
}

TEST_F(SyncNow, AFailedPushIsRetriedWithoutDirtyPaths) {
  // The file is put on disk without a save, so no path is marked dirty. The sync_failed phase
  // alone has to be reason enough to push again.
  put(root() / "a.txt", "x");
  core.sync.set_phase(SyncPhase::sync_failed);
  server.on("PATCH", std::string(kState)).reply(Reply::json(200, R"({"revision":8})"));
  auto summary = sync_now(sign_in.context(), core, &app);
  ASSERT_TRUE(summary);
  EXPECT_EQ(saves().size(), 1u);
  EXPECT_EQ(summary->phase, SyncPhase::synced);
}

TEST_F(SyncNow, AConflictKeepsTheLocalWorkAndStopsFurtherPushes) {
  save("a.txt", "x");
  server.on("PATCH", std::string(kState)).reply(Reply::json(409, R"({"conflict":{"revision":12}})"));
  auto summary = sync_now(sign_in.context(), core, &app);
  ASSERT_TRUE(summary) << error_message(summary.error());
  // A 409 also comes back as a summary. Its revision, 12, becomes both the conflict revision and
  // the known server revision, while a.txt stays dirty because its text was not accepted.
  EXPECT_EQ(summary->phase, SyncPhase::conflict);
  EXPECT_EQ(summary->conflict_server_rev, 12u);
  EXPECT_EQ(summary->server_revision, 12u);
  EXPECT_EQ(summary->last_error,
            "another session changed this assignment (server revision 12); your local work is untouched");
  EXPECT_EQ(summary->dirty_paths, std::vector<std::string>{"a.txt"});
  const auto lines = event_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["kind"], "sync_conflict");
  EXPECT_EQ(lines[0]["payload"], nlohmann::json::parse(R"({"server_revision":12})"));

  // Sending now would overwrite the other session's newer state.
  save("a.txt", "y");
  auto again = sync_now(sign_in.context(), core, &app);
  ASSERT_TRUE(again);
  // A new save during a conflict does not turn the phase back to saved_local, which would let the
  // next sync push.
  EXPECT_EQ(again->phase, SyncPhase::conflict);
  EXPECT_EQ(saves().size(), 1u);
}

TEST_F(SyncNow, ALocalFailureEndsInSyncFailed) {
  // A folder turned into a file just before the walk opens it.
  save("sub/a.txt", "a");
  // The hook is called with the relative path the walk is about to handle. Swapping the folder for
  // a file at that moment makes opening it fail with ENOTDIR, error 20.
  core.before_step = [this](const std::string& relative) {
    if (relative != "sub") return;
    std::filesystem::remove_all(root() / "sub");
    put(root() / "sub", "now a file");
  };
  auto out = sync_now(sign_in.context(), core, &app);
  core.before_step = {};
  // Unlike a refusal by the platform, a local failure is returned as an error. The same text is
  // also kept in the journal, so a later status can still show it.
  ASSERT_FALSE(out);
  EXPECT_EQ(error_message(out.error()), "io error: Not a directory (os error 20)");
  EXPECT_TRUE(saves().empty());
  EXPECT_EQ(core.sync.phase(), SyncPhase::sync_failed);
  EXPECT_EQ(core.sync.load().last_error, error_message(out.error()));
  EXPECT_EQ(sync_changed_count(), 2u);
}

// Scripts saves the platform holds until the test lets them go, and counts
// how many are on the wire at once.
struct SlowSaves {
  fake::HeldReply held;
  // Built from held, so it must be declared after it. Its own 200 is thrown away; the call serves
  // only to block until the test lets go.
  fake::Responder hold = held.responder(Reply::status_only(200));
  std::atomic<int> in_flight{0};
  std::atomic<int> most{0};
  std::atomic<int> revision{10};

  // The returned function keeps a pointer to this object, so a SlowSaves has to outlive every
  // request the server hands to it.
  fake::Responder responder() {
    return [this](const fake::RecordedRequest& request) {
      const int now = ++in_flight;
      int seen = most.load();
      // Raises most to now without a lock. When another thread gets in first, the exchange fails
      // and reloads seen, and the loop stops once the stored peak is at least now.
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      (void)hold(request);
      --in_flight;
      // The doubled braces are literal ones for fmt. With revision starting at 10, the first save
      // is answered with 11 and the next with 12.
      return Reply::json(200, fmt::format(R"({{"revision":{}}})", ++revision));
    };
  }
  void wait_until_on_the_wire() { held.wait_arrived(); }
  void answer() {
    // Checked before letting go: if the guard had already released the save, whatever the test did
    // meanwhile would not have overlapped a push.
    EXPECT_FALSE(held.let_go_by_guard()) << "the held save waited out its guard";
    held.let_go();
  }
};

bool is_dirty(const Journal& journal, const std::string& path) {
  return std::find(journal.dirty_paths.begin(), journal.dirty_paths.end(), path) != journal.dirty_paths.end();
}

TEST_F(SyncNow, SavesDuringASlowPushStayDirty) {
  save("a.txt", "first");
  save("b.txt", "bee");
  SlowSaves slow;
  server.on("PATCH", std::string(kState)).handle(slow.responder());
  std::thread push([&] { (void)sync_now(sign_in.context(), core, &app); });
  // Once the request has arrived, its body is fixed, so every save after this line is certain to
  // be missing from it.
  slow.wait_until_on_the_wire();
  for (int i = 0; i < 20; ++i) save(fmt::format("during/{}.txt", i), "new");
  save("a.txt", "second");
  slow.answer();
  push.join();

  const auto journal = core.sync.load();
  EXPECT_FALSE(is_dirty(journal, "b.txt"));
  // A mark is cleared only if the path was not saved again after it was sent. b.txt is clean, but
  // a.txt now holds "second" while the platform has "first".
  EXPECT_TRUE(is_dirty(journal, "a.txt"));
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(is_dirty(journal, fmt::format("during/{}.txt", i))) << i;
  // The push itself succeeded, yet the phase must not read synced while marks remain.
  EXPECT_EQ(core.sync.phase(), SyncPhase::saved_local);

  ASSERT_TRUE(sync_now(sign_in.context(), core, &app));
  EXPECT_TRUE(core.sync.load().dirty_paths.empty());
  EXPECT_EQ(saves().back().json()["workspace"]["files"]["a.txt"], "second");
}

// Marks no push can carry (the root's brief, the state folder) are cleared by
// a push like the others; otherwise every later sync re-sends the workspace.
TEST_F(SyncNow, APushClearsMarksThatNoSnapshotHolds) {
  save("BRIEF.md", "# brief");
  save("src/a.txt", "a");
  server.on("PATCH", std::string(kState)).reply(Reply::json(200, R"({"revision":6})"));
  auto summary = sync_now(sign_in.context(), core, &app);
  ASSERT_TRUE(summary) << error_message(summary.error());
  EXPECT_TRUE(summary->dirty_paths.empty());
  ASSERT_EQ(saves().size(), 1u);
  EXPECT_FALSE(saves()[0].json()["workspace"]["files"].contains("BRIEF.md"));
  ASSERT_TRUE(sync_now(sign_in.context(), core, &app));
  EXPECT_EQ(saves().size(), 1u) << "nothing was left to push";
}

// The revision the platform acknowledged is saved with the session record, so
// a restart pushes from it instead of from a stale base.
TEST_F(SyncNow, TheAcknowledgedRevisionIsSavedWithTheSession) {
  struct SavedCase {
    const char* name;
    Reply reply;
    std::uint64_t stored;
  };
  const std::vector<SavedCase> cases = {
      {"saved", Reply::json(200, R"({"revision":7})"), 7},
      {"conflict", Reply::json(409, R"({"conflict":{"revision":9}})"), 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    core.sync.set_phase(SyncPhase::saved_local);
    save("src/a.txt", c.name);
    // The second round starts from the 7 stored by the first, and its conflict must replace that
    // with 9, so a refused save updates the record too.
    server.on("PATCH", std::string(kState)).reply(c.reply);
    ASSERT_TRUE(sync_now(sign_in.context(), core, &app));
    // Read from the file rather than from the core, since the file is what a restart has to go by.
    auto record = json::read_json<session::SessionRecord>(testing_support::slurp(root() / ".varnex" / "session.json"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->server_revision, c.stored);
  }
}

TEST_F(SyncNow, ARevisionThatCannotBeSavedFailsThePush) {
  save("src/a.txt", "a");
  // A folder that is not empty stands where the session record belongs, so the record cannot be
  // written or moved into place.
  std::filesystem::create_directories(root() / ".varnex" / "session.json" / "x");
  server.on("PATCH", std::string(kState)).reply(Reply::json(200, R"({"revision":7})"));
  auto out = sync_now(sign_in.context(), core, &app);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind(), ErrorKind::Io);
  // The platform has accepted the save, so the revision in memory is already 7 even though the
  // call fails.
  EXPECT_EQ(core.state.get_server_revision(), 7u);
}

TEST_F(SyncNow, OnePushOnTheWireAtATime) {
  SlowSaves slow;
  server.on("PATCH", std::string(kState)).handle(slow.responder());
  std::vector<std::thread> syncs;
  save("f0.txt", "x");
  syncs.emplace_back([&] { (void)sync_now(sign_in.context(), core, &app); });
  slow.wait_until_on_the_wire();
  // Three more while the first is held on the wire: each must queue behind it.
  std::vector<std::atomic<pid_t>> ids(3);
  for (int i = 1; i < 4; ++i) {
    save(fmt::format("f{}.txt", i), "x");
    // The index is captured by value because the loop changes it while the thread runs.
    syncs.emplace_back([&, i] {
      ids[i - 1] = testing_support::this_thread_id();
      (void)sync_now(sign_in.context(), core, &app);
    });
  }
  // An id of 0 means the thread has not started yet. Only when all three are seen waiting on a
  // lock is the first save answered, so the peak of 1 below cannot come from threads that were
  // merely late.
  for (auto& id : ids) {
    while (id == 0) std::this_thread::yield();
    EXPECT_TRUE(testing_support::wait_until_waiting_on_a_lock(id)) << "a sync did not wait for the one on the wire";
  }
  slow.answer();
  for (auto& t : syncs) t.join();
  EXPECT_EQ(slow.most.load(), 1);
  // Each push took the revision the one before it left as its base.
  const auto sent = saves();
  // The first push went out from the fixture's base and is skipped. It was answered with 11, so
  // the second must send 11, which is 10 + 1. The number of pushes is left open, since one push
  // can clear the marks of several queued syncs.
  for (std::size_t i = 1; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].json()["baseRevision"], 10 + static_cast<int>(i)) << i;
  }
  EXPECT_TRUE(core.sync.load().dirty_paths.empty());
}

}  // namespace
}  // namespace varnex::sync
