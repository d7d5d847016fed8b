// "Use server version" replaces the workspace with the platform's copy: a
// save made while it runs would be overwritten by its restore, removed by
// its prune or left unmarked by its journal update. Saves are refused from
// before its first write to its end; what it leaves is the platform's copy
// with marks only where the disk holds something else.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <optional>

#include "fake_platform/sim_routes.hpp"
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

constexpr std::string_view kTakeSession = "/api/sim/sessions/s-1";
constexpr const char* kResolvingText =
    "execution error: a sync conflict is being resolved, so this change was not saved; it can be saved once the "
    "conflict is resolved";
constexpr std::uint64_t kTakeConflictRev = 12;

// A conflict at revision 12 over local a.txt (dirty), z.txt and old.txt
// (revision 3, which the platform lacks); the platform holds a.txt, m.txt
// and z.txt.
struct InConflict : RoadFixture {
  InConflict() {
    activate();
    save("a.txt", "local a");
    put(root() / "z.txt", "local z");
    put(root() / "old.txt", "old");
    EXPECT_TRUE(core.state.set_file_revision("old.txt", 3));
    server.on("PATCH", std::string(kState))
        .reply(Reply::json(409, fmt::format(R"({{"conflict":{{"revision":{}}}}})", kTakeConflictRev)));
    EXPECT_TRUE(sync_now(sign_in.context(), core, &app));
    EXPECT_EQ(core.sync.phase(), SyncPhase::conflict);
    server.on("GET", std::string(kTakeSession))
        .reply(Reply::json(200, fake::full_session_with_files(
                                    nlohmann::json{{"a.txt", "remote a"}, {"m.txt", "remote m"}, {"z.txt", "remote z"}})
                                    .dump()));
  }

  Result<SyncSummary> take() { return resolve_sync_conflict(sign_in.context(), core, &app, "take_remote"); }
  Result<WorkspaceFileContent> write(const std::string& path, const std::string& text) {
    return workspace::write_file(core, WriteRequest{path, text, core.state.get_file_revision(path).value_or(0)});
  }
  void expect_the_platforms_copy() {
    EXPECT_EQ(slurp(root() / "a.txt"), "remote a");
    EXPECT_EQ(slurp(root() / "m.txt"), "remote m");
    EXPECT_EQ(slurp(root() / "z.txt"), "remote z");
    EXPECT_FALSE(fs::exists(root() / "old.txt"));
    EXPECT_FALSE(fs::exists(root() / "new.txt"));
  }
};

// A save at each point of the take: before its first write, between two,
// after the last, and after the prune (where the take judges its marks).
TEST(SaveDuringTake, ASaveAtAnyPointOfTheTakeIsRefusedAndTheTakeEndsWhole) {
  struct Point {
    const char* name;
    std::string write;  // the take's write the save comes before ("": the prune)
    bool after_prune;
  };
  const Point points[] = {{"before the first restore", "a.txt", false},
                          {"between two restores", "m.txt", false},
                          {"before the last restore", "z.txt", false},
                          {"after the restores, before the prune", "", false},
                          {"after the prune", "", true}};
  for (const auto& point : points) {
    for (const char* path : {"new.txt", "z.txt", "a.txt"}) {
      SCOPED_TRACE(std::string(point.name) + ", " + path);
      InConflict fx;
      std::optional<Result<WorkspaceFileContent>> saved;
      const auto save_now = [&] {
        if (!saved) saved = fx.write(path, "saved during the take");
      };
      if (point.after_prune) {
        fx.core.sync.after_push_reads = save_now;
      } else {
        fx.core.sync.before_take_write = [&](const std::string& writing) {
          if (writing == point.write) save_now();
        };
      }
      auto summary = fx.take();
      ASSERT_TRUE(summary) << error_message(summary.error());
      ASSERT_TRUE(saved) << "the take never came to that point";
      ASSERT_FALSE(*saved) << "a save answered ok during the take";
      EXPECT_EQ(error_message(saved->error()), kResolvingText);
      fx.expect_the_platforms_copy();
      EXPECT_EQ(summary->phase, SyncPhase::synced);
      EXPECT_TRUE(summary->dirty_paths.empty());

      // Once the take is over the same save is taken, and marked.
      fx.core.sync.after_push_reads = nullptr;
      fx.core.sync.before_take_write = nullptr;
      auto again = fx.write(path, "saved after the take");
      ASSERT_TRUE(again) << error_message(again.error());
      EXPECT_EQ(slurp(fx.root() / path), "saved after the take");
      EXPECT_EQ(fx.core.sync.load().dirty_paths, std::vector<std::string>{path});
      EXPECT_EQ(fx.core.sync.phase(), SyncPhase::saved_local);
    }
  }
}

// The take drops a mark only where the disk holds what it left there: a
// file another program changes after its restore stays to be pushed.
TEST(SaveDuringTake, AMarkStaysWhereTheDiskHoldsOtherTextThanTheTake) {
  InConflict fx;
  fx.core.sync.before_take_write = [&](const std::string& writing) {
    if (writing.empty()) put(fx.root() / "a.txt", "changed in a terminal");
  };
  auto summary = fx.take();
  ASSERT_TRUE(summary) << error_message(summary.error());
  EXPECT_EQ(summary->dirty_paths, std::vector<std::string>{"a.txt"});
  EXPECT_EQ(summary->phase, SyncPhase::saved_local);
  EXPECT_EQ(summary->conflict_server_rev, std::nullopt);
}

// A file the take removed loses its revision with it: a new file saved
// there starts from 0, as the page's new files do; restored files hold
// the conflict's revision.
TEST(SaveDuringTake, APrunedPathStartsAgainFromRevisionZero) {
  InConflict fx;
  ASSERT_TRUE(fx.take());
  EXPECT_EQ(fx.core.state.get_file_revision("old.txt").value_or(0), 0u);
  EXPECT_EQ(fx.core.state.get_file_revision("z.txt").value_or(0), kTakeConflictRev);
  auto saved = workspace::write_file(fx.core, WriteRequest{"old.txt", "a new file", 0});
  ASSERT_TRUE(saved) << error_message(saved.error());
  EXPECT_EQ(saved->rev, 1u);
  // Also after a restart: revs.json no longer holds it.
  auto revs = session::parse_revisions_file(slurp(fx.root() / ".varnex" / "revs.json"));
  ASSERT_TRUE(revs);
  EXPECT_EQ(revs->at("old.txt"), 1u);
}

}  // namespace
}  // namespace varnex::sync
