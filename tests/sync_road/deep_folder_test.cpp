// A folder deeper than the walks go, made by another program (a terminal's
// `mkdir -p`): the editor's listing and a sync take the rest of the
// workspace, and the sync names the folder as left out.
#include <gtest/gtest.h>

#include "sync/sync_push.hpp"
#include "sync_road/road_fixture.hpp"
#include "workspace/workspace_files.hpp"

namespace varnex::sync {
namespace {

namespace fs = std::filesystem;
using fake::Reply;
using testing_support::put;
using testing_support::RoadFixture;
using testing_support::kState;

class DeepFolder : public ::testing::Test, protected RoadFixture {
 protected:
  void SetUp() override { activate(); }
};

TEST_F(DeepFolder, IsPassedOverByTheListingAndNamedByASync) {
  // "d/d/…/d" with 256 folders, made outside the client, with a file in it.
  fs::path deep = root();
  std::string named;
  for (int i = 0; i < 256; ++i) {
    deep /= "d";
    named += i == 0 ? "d" : "/d";
  }
  fs::create_directories(deep);
  put(deep / "f.txt", "deep");
  put(root() / "d" / "near.txt", "near");
  save("a.txt", "work");
  put(root() / "src" / "b.txt", "b");
  server.on("PATCH", std::string(kState)).reply(Reply::json(200, R"({"revision":6})"));

  auto listed = workspace::list_files(core);
  ASSERT_TRUE(listed) << error_message(listed.error());
  std::vector<std::string> paths;
  for (const auto& entry : *listed) paths.push_back(entry.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"a.txt", "d/near.txt", "src/b.txt"}));

  auto synced = sync_now(sign_in.context(), core, &app);
  ASSERT_TRUE(synced) << error_message(synced.error());
  EXPECT_EQ(synced->phase, SyncPhase::synced);
  EXPECT_EQ(synced->left_out, (std::vector<LeftOutEntry>{{named + "/", LeftOutReason::too_deep}}));
  const auto pushes = server.requests_to("PATCH", kState);
  ASSERT_EQ(pushes.size(), 1u);
  EXPECT_EQ(pushes[0].body,
            R"({"baseRevision":5,"workspace":{"files":{"a.txt":"work","d/near.txt":"near","src/b.txt":"b"}}})");
  EXPECT_TRUE(core.sync.load().dirty_paths.empty());
}

}  // namespace
}  // namespace varnex::sync
