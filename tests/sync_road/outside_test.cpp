// The sync's snapshot and the conflict's restore and prune against folders
// swapped for links at a chosen step and a bind mount inside the
// workspace, through the loopback platform: nothing outside the workspace
// is read, uploaded, written or removed.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "fake_platform/sim_routes.hpp"
#include "support/bind_mount.hpp"
#include "sync/sync_push.hpp"
#include "sync_road/road_fixture.hpp"

namespace varnex::sync {
namespace {

namespace fs = std::filesystem;
using fake::Reply;
using testing_support::put;
using testing_support::RoadFixture;
using testing_support::slurp;
using testing_support::tree_of;

using testing_support::kState;
constexpr std::string_view kFetchedSession = "/api/sim/sessions/s-1";
constexpr std::string_view kOutsideText = "outside secret";

class SyncOutside : public ::testing::Test, protected RoadFixture {
 protected:
  void SetUp() override {
    activate();
    plant();
  }
  fs::path outside() const { return dir.path() / "outside"; }
  fs::path aside() const { return dir.path() / "moved-aside"; }

  void plant() {
    fs::remove_all(aside());
    fs::remove_all(root() / "sub");  // a link goes as a link
    put(root() / "sub" / "b.txt", "b");
    put(root() / "sub" / "deep" / "c.txt", "c");
    for (const char* path : {"b.txt", "deep/c.txt", "sub/b.txt"}) put(outside() / path, kOutsideText);
  }

  // At the step named `at`, `sub` is moved aside and a link to the outside
  // folder put in its place.
  void swap_sub_at(std::string at) {
    auto done = std::make_shared<bool>(false);
    core.before_step = [this, at = std::move(at), done](const std::string& relative) {
      if (relative != at || *done) return;
      *done = true;
      fs::rename(root() / "sub", aside());
      fs::create_directory_symlink(outside(), root() / "sub");
    };
  }

  // The state a 409 of a push leaves: phase conflict, revision 12.
  void in_conflict() {
    save("a.txt", "local");
    server.on("PATCH", std::string(kState)).reply(Reply::json(409, R"({"conflict":{"revision":12}})"));
    ASSERT_TRUE(sync_now(sign_in.context(), core, &app));
    ASSERT_EQ(core.sync.phase(), SyncPhase::conflict);
    server.clear_requests();
  }

  std::string uploads() const {
    std::string bodies;
    for (const auto& request : server.requests_to("PATCH", kState)) bodies += request.body;
    return bodies;
  }
};

TEST_F(SyncOutside, ASwappedFolderNeverReachesAnUpload) {
  struct Case {
    std::string swap_at;
    std::string reply;   // the command's error, or "" for a summary
    std::string upload;  // what reached the platform
  };
  const std::vector<Case> cases = {
      // The folder is refused where the walk opens it.
      {"sub", "io error: Not a directory (os error 20)", ""},
      // Opened before the swap: its files are read from the folder it had.
      {"sub/deep", "",
       R"({"baseRevision":5,"workspace":{"files":{"a.txt":"a","sub/b.txt":"b","sub/deep/c.txt":"c"}}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.swap_at);
    plant();
    server.clear_requests();
    save("a.txt", "a");
    server.on("PATCH", std::string(kState)).reply(Reply::json(200, R"({"revision":9})"));
    core.state.update([](session::SessionFields& f) { f.server_revision = 5; });
    swap_sub_at(c.swap_at);
    const auto before = tree_of(outside());
    auto summary = sync_now(sign_in.context(), core, &app);
    core.before_step = {};
    EXPECT_EQ(summary ? "" : error_message(summary.error()), c.reply);
    EXPECT_EQ(uploads(), c.upload);
    EXPECT_EQ(uploads().find(kOutsideText), std::string::npos);
    EXPECT_EQ(tree_of(outside()), before);
  }
}

TEST_F(SyncOutside, TakeRemoteNeverWritesOrRemovesOutside) {
  struct Case {
    std::string what;
    std::string swap_at;
    std::string files;  // the platform's
    std::string reply;
  };
  const std::vector<Case> cases = {
      {"a restored file's folder swapped before it is opened", "sub", R"({"a.txt":"x","sub/b.txt":"theirs"})",
       "path escapes the workspace"},
      {"a pruned folder's parent swapped on the way", "sub/deep", R"({"a.txt":"x"})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    plant();
    in_conflict();
    server.on("GET", std::string(kFetchedSession))
        .reply(Reply::json(200, fake::full_session_with_files(nlohmann::json::parse(c.files)).dump()));
    const auto before = tree_of(outside());
    swap_sub_at(c.swap_at);
    auto out = resolve_sync_conflict(sign_in.context(), core, &app, "take_remote");
    core.before_step = {};
    EXPECT_EQ(out ? "" : error_message(out.error()), c.reply);
    EXPECT_EQ(tree_of(outside()), before);
    core.sync.set_phase(SyncPhase::saved_local);
  }
}

// A bind mount shows another folder's files inside the workspace: they are
// not the candidate's work, so no upload carries them and no prune empties
// the folder they live in.
TEST_F(SyncOutside, ABindMountIsNeitherUploadedNorPruned) {
  VARNEX_BIND_MOUNT_OR_SKIP(mount, outside(), root() / "mnt");
  save("a.txt", "a");
  server.on("PATCH", std::string(kState)).reply(Reply::json(200, R"({"revision":9})"));
  ASSERT_TRUE(sync_now(sign_in.context(), core, &app));
  EXPECT_EQ(uploads(),
            R"({"baseRevision":5,"workspace":{"files":{"a.txt":"a","sub/b.txt":"b","sub/deep/c.txt":"c"}}})");

  const auto before = tree_of(outside());
  in_conflict();
  server.on("GET", std::string(kFetchedSession))
      .reply(Reply::json(200, fake::full_session_with_files(nlohmann::json{{"a.txt", "x"}}).dump()));
  auto out = resolve_sync_conflict(sign_in.context(), core, &app, "take_remote");
  ASSERT_TRUE(out) << error_message(out.error());
  EXPECT_EQ(tree_of(outside()), before);
  EXPECT_FALSE(fs::exists(root() / "sub"));
}

}  // namespace
}  // namespace varnex::sync
