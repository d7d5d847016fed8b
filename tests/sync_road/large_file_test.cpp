// A file larger than the computer's memory (a sparse disk image or core
// file, as other programs leave them) is refused by name and size before
// anything is read or sized for it, by every reader of the snapshot.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <thread>

#include "fake_platform/held_reply.hpp"
#include "sync/sync_push.hpp"
#include "sync/workspace_snapshot.hpp"
#include "sync_road/road_fixture.hpp"
#include "test_runs/test_runs.hpp"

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

  // The bound is what the system has free at the time, so only its form is known.
  static ::testing::Matcher<const std::string&> refusal() {
    return ::testing::MatchesRegex(
        "io error: cannot snapshot vm/disk.img: the file is 15360.0 GB, more than the [0-9.]+ [MG]B of memory free "
        "on this computer");
  }
};

TEST_F(LargeFile, IsRefusedByNameBeforeItIsRead) {
  ASSERT_LT(workspace::file_memory_limit(), kSparseBytes);
  server.on("PATCH", std::string(kState)).reply(Reply::json(200, R"({"revision":6})"));

  auto synced = sync_now(sign_in.context(), core, &app);
  ASSERT_FALSE(synced);
  EXPECT_THAT(error_message(synced.error()), refusal());
  EXPECT_EQ(core.sync.phase(), SyncPhase::sync_failed);
  EXPECT_THAT(core.sync.load().last_error.value_or(""), refusal());
  EXPECT_EQ(core.sync.load().dirty_paths, std::vector<std::string>{"a.txt"});

  auto fingerprint = test_runs::workspace_fingerprint(core.state);
  ASSERT_FALSE(fingerprint);
  EXPECT_THAT(error_message(fingerprint.error()), refusal());

  EXPECT_TRUE(server.requests_to("PATCH", kState).empty());

  // Moved out of the workspace, the rest syncs.
  fs::rename(root() / "vm" / "disk.img", dir.path() / "disk.img");
  auto after = sync_now(sign_in.context(), core, &app);
  ASSERT_TRUE(after) << error_message(after.error());
  EXPECT_EQ(after->phase, SyncPhase::synced);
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
