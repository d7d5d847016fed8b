// A file larger than the computer's memory (a sparse disk image or core
// file, as other programs leave them) is left out and named by every reader
// of the snapshot before anything is read or sized for it.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <thread>

#include "fake_platform/held_reply.hpp"
#include "sync/sync_push.hpp"
#include "sync/workspace_snapshot.hpp"
#include "sync_road/road_fixture.hpp"
#include "test_runs/test_runs.hpp"
#include "workspace/workspace_files.hpp"

namespace varnex::sync {
namespace {

namespace fs = std::filesystem;
using fake::Reply;
using testing_support::put;
using testing_support::RoadFixture;
using testing_support::kState;

// What `truncate -s 15T` makes: no block on the disk, 15 TiB to a reader.
constexpr std::uint64_t kSparseBytes = 15ull << 40;

class LargeFile : public ::testing::Test, protected RoadFixture {
 protected:
  void SetUp() override {
    activate();
    save("a.txt", "work");
    put(root() / "vm" / "disk.img", "");
    fs::resize_file(root() / "vm" / "disk.img", kSparseBytes);
  }
};

TEST_F(LargeFile, IsLeftOutByNameBeforeItIsRead) {
  ASSERT_LT(workspace::file_memory_limit(), kSparseBytes);
  server.on("PATCH", std::string(kState)).reply(Reply::json(200, R"({"revision":6})"));
  const std::vector<LeftOutEntry> named = {{"vm/disk.img", LeftOutReason::too_large}};

  auto synced = sync_now(sign_in.context(), core, &app);
  ASSERT_TRUE(synced) << error_message(synced.error());
  EXPECT_EQ(synced->phase, SyncPhase::synced);
  EXPECT_EQ(synced->left_out, named);
  const auto pushes = server.requests_to("PATCH", kState);
  ASSERT_EQ(pushes.size(), 1u);
  EXPECT_EQ(pushes[0].body, R"({"baseRevision":5,"workspace":{"files":{"a.txt":"work"}}})");

  std::vector<LeftOutEntry> left_out;
  auto fingerprint = test_runs::workspace_fingerprint(core.state, &left_out);
  ASSERT_TRUE(fingerprint) << error_message(fingerprint.error());
  EXPECT_EQ(left_out, named);
  auto listed = workspace::list_files(core);
  ASSERT_TRUE(listed) << error_message(listed.error());
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().path, "a.txt");
}

// A saved file that another program makes that large while the push is on
// the wire is not read to decide its mark: it stays dirty.
TEST_F(LargeFile, MadeThatLargeDuringAPushStaysDirty) {
  fs::remove(root() / "vm" / "disk.img");
  save("vm/disk.img", "small");
  fake::HeldReply held;
  server.on("PATCH", std::string(kState)).handle(held.responder(Reply::json(200, R"({"revision":6})")));
  Result<SyncSummary> pushed = fail(AppError::execution("not run"));
  std::thread push([&] { pushed = sync_now(sign_in.context(), core, &app); });
  held.wait_arrived();
  fs::resize_file(root() / "vm" / "disk.img", kSparseBytes);
  held.let_go();
  push.join();
  EXPECT_FALSE(held.let_go_by_guard());
  ASSERT_TRUE(pushed) << error_message(pushed.error());
  EXPECT_EQ(core.sync.load().dirty_paths, std::vector<std::string>{"vm/disk.img"});
}

}  // namespace
}  // namespace varnex::sync
