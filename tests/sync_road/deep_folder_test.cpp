// A folder deeper than the walks go, made by another program (a terminal's
// `mkdir -p`): the editor's listing shows the rest of the workspace, while
// a sync refuses it by name and sends nothing, so nothing is half-synced.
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

TEST_F(DeepFolder, IsPassedOverByTheListingAndRefusedByASync) {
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
  ASSERT_FALSE(synced);
  const std::string text = error_message(synced.error());
  EXPECT_NE(text.find(named.substr(0, 190)), std::string::npos) << text;
  EXPECT_NE(text.find("lies 256 folders deep; the client reads folders at most 255 deep"), std::string::npos)
      << text;
  EXPECT_TRUE(server.requests_to("PATCH", kState).empty());
  EXPECT_EQ(core.sync.load().dirty_paths, std::vector<std::string>{"a.txt"});
}

}  // namespace
}  // namespace varnex::sync
