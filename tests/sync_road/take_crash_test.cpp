// A process killed part way through "Use server version" leaves the
// workspace half the platform's. The take is recorded before its first
// write, and the next start finishes it: never a conflict shown over work
// said to be untouched, and never "Keep my version" sending the platform's
// text as the candidate's.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "fake_platform/sim_routes.hpp"
#include "session/recovery.hpp"
#include "sync/sync_push.hpp"
#include "sync_road/road_fixture.hpp"
#include "workspace/workspace_files.hpp"

namespace varnex::sync {
namespace {

namespace fs = std::filesystem;
using fake::Reply;
using testing_support::kState;
using testing_support::put;
using testing_support::RoadFixture;
using testing_support::slurp;

constexpr int kTakenFiles = 40;
constexpr std::uint64_t kTakeRev = 12;

std::string taken_path(int n) { return fmt::format("src/f{:02}.txt", n); }

// An active session stored as a run leaves it, in conflict at revision 12:
// 40 local files the platform holds other text for, one it lacks, and the
// candidate's edit of one of them not yet pushed.
struct StoppedTake : RoadFixture {
  StoppedTake() {
    core.state.set_user_source([] { return std::optional<std::string>("user-1"); });
    activate();
    put(dir.path() / "sessions" / "active.json", R"({"session_id":"s-1"})");
    put(root() / ".varnex" / "session.json",
        R"({"owner_id":"user-1","platform_session_id":"s-1","status":"active","title":"T","organization":"O",)"
        R"("duration_minutes":60,"started_at":"a","ends_at":"b","consent_accepted":true,)"
        R"("consent_policy_version":"v2","server_revision":5,"saved_at":"t"})");
    put(root() / ".varnex" / "revs.json", R"({"mine.txt":2})");
    nlohmann::json remote = nlohmann::json::object();
    for (int n = 0; n < kTakenFiles; ++n) {
      put(root() / taken_path(n), fmt::format("local {}", n));
      remote[taken_path(n)] = fmt::format("remote {}", n);
    }
    put(root() / "mine.txt", "only here");
    save(taken_path(7), "edited here");
    EXPECT_TRUE(core.sync.update([](Journal& journal) { journal.conflict_server_rev = kTakeRev; }));
    core.sync.set_phase(SyncPhase::conflict);
    server.on("GET", "/api/sim/sessions/s-1").reply(Reply::json(200, fake::full_session_with_files(remote).dump()));
    server.on("PATCH", std::string(kState)).reply(Reply::json(200, R"({"revision":13})"));
  }
};

TEST(TakeCrash, AKillPartWayIsFinishedAtTheNextStart) {
  struct Kill {
    const char* name;
    int at_write;       // the take's nth write (41st: its prune), 0: none
    bool after_prune;   // where it judges its marks
  };
  const Kill kills[] = {{"at the first restore", 1, false},
                        {"at the 21st restore", 21, false},
                        {"before the prune", kTakenFiles + 1, false},
                        {"after the prune", 0, true}};
  for (const auto& kill : kills) {
    SCOPED_TRACE(kill.name);
    StoppedTake fx;
    const pid_t child = ::fork();
    if (child == 0) {
      int writes = 0;
      fx.core.sync.before_take_write = [&](const std::string&) {
        if (++writes == kill.at_write) ::raise(SIGKILL);
      };
      if (kill.after_prune) fx.core.sync.after_push_reads = [] { ::raise(SIGKILL); };
      (void)resolve_sync_conflict(fx.sign_in.context(), fx.core, &fx.app, "take_remote");
      ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the take was not killed: " << status;
    ASSERT_TRUE(fs::exists(fx.root() / ".varnex" / "take-remote.json")) << "the take's intent was not recorded";

    // The next run of the client over the same folder.
    session::SessionCore next{fx.sign_in.clock()};
    next.state.set_user_source([] { return std::optional<std::string>("user-1"); });
    session::init_session_state(next.state, next.recovery, next.sync, fx.dir.path());
    ASSERT_TRUE(next.state.require_active_session());
    // Until the take is finished nothing lands on the half-taken workspace,
    // and the local work is not sent as it now stands.
    auto early = workspace::write_file(next, WriteRequest{"late.txt", "typed", 0});
    ASSERT_FALSE(early);
    EXPECT_EQ(error_message(early.error()),
              "execution error: a sync conflict is being resolved, so this change was not saved; it can be saved "
              "once the conflict is resolved");
    auto kept = resolve_sync_conflict(fx.sign_in.context(), next, &fx.app, "keep_local");
    ASSERT_FALSE(kept);
    EXPECT_NE(error_message(kept.error()).find("“Use server version” to finish"), std::string::npos)
        << error_message(kept.error());
    EXPECT_TRUE(fx.server.requests_to("PATCH", kState).empty()) << "the half-taken workspace was sent as the candidate's";

    // What start-up does once the state is restored.
    auto finished = finish_interrupted_take(fx.sign_in.context(), next, nullptr);
    ASSERT_TRUE(finished) << error_message(finished.error());
    EXPECT_TRUE(*finished);
    for (int n = 0; n < kTakenFiles; ++n) {
      EXPECT_EQ(slurp(fx.root() / taken_path(n)), fmt::format("remote {}", n)) << n;
      EXPECT_EQ(next.state.get_file_revision(taken_path(n)).value_or(0), kTakeRev) << n;
    }
    EXPECT_FALSE(fs::exists(fx.root() / "mine.txt"));
    EXPECT_EQ(next.state.get_file_revision("mine.txt").value_or(0), 0u);
    EXPECT_FALSE(fs::exists(fx.root() / ".varnex" / "take-remote.json"));
    const auto summary = next.sync.sync_status();
    EXPECT_EQ(summary.phase, SyncPhase::synced);
    EXPECT_TRUE(summary.dirty_paths.empty());
    EXPECT_EQ(summary.conflict_server_rev, std::nullopt);
    EXPECT_EQ(summary.server_revision, kTakeRev);
    // The conflict is over: nothing is left for "Keep my version", and
    // saves are taken again.
    EXPECT_FALSE(resolve_sync_conflict(fx.sign_in.context(), next, &fx.app, "keep_local"));
    EXPECT_TRUE(fx.server.requests_to("PATCH", kState).empty());
    EXPECT_TRUE(workspace::write_file(next, WriteRequest{"late.txt", "typed", 0}));
    // A start with nothing left to finish does nothing.
    auto again = finish_interrupted_take(fx.sign_in.context(), next, nullptr);
    ASSERT_TRUE(again);
    EXPECT_FALSE(*again);
  }
}

}  // namespace
}  // namespace varnex::sync
