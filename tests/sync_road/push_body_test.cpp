// The state save a push writes straight from the workspace: the very text
// the state patch of the workspace value writes, whatever the files hold.
#include <gtest/gtest.h>

#include "sim_api/sim_calls.hpp"
#include "sync/sync_push.hpp"
#include "sync/workspace_snapshot.hpp"
#include "sync_road/body_texts.hpp"
#include "sync_road/left_out_print.hpp"
#include "sync_road/road_fixture.hpp"

namespace varnex::sync {
namespace {

using fake::Reply;
using testing_support::RoadFixture;
using testing_support::put;
using testing_support::kState;

class PushBody : public ::testing::Test, protected RoadFixture {
 protected:
  void SetUp() override { activate(7); }

  // The body the state patch of this workspace writes.
  std::string patch_body(std::uint64_t base) const {
    auto files = sorted_workspace_snapshot(root());
    EXPECT_TRUE(files);
    StatePatch patch;
    patch.workspace = build_files_snapshot(files ? *files : FilePairs{});
    return sim_api::state_save_body(patch, base);
  }
};

TEST_F(PushBody, IsTheTextOfTheStatePatch) {
  for (const auto& [path, text] : testing_support::body_text_files()) put(root() / path, text);
  save("a.txt", "quote \" back\\slash / slash");
  server.on("PATCH", std::string(kState)).reply(Reply::json(200, R"({"revision":8})"));

  const std::string expected = patch_body(7);
  auto summary = sync_now(sign_in.context(), core, &app);
  ASSERT_TRUE(summary) << error_message(summary.error());
  const auto saves = server.requests_to("PATCH", kState);
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_TRUE(saves[0].body == expected) << testing_support::first_difference(saves[0].body, expected);
  EXPECT_EQ(summary->phase, SyncPhase::synced);
  EXPECT_TRUE(summary->dirty_paths.empty());
}

// A large file whose bytes stop being UTF-8 after its first pieces went into
// the body is taken back out of it and left out by name, as a small one is:
// the body is the patch of the other files, wherever the file stands among
// them.
TEST_F(PushBody, OfALargeFileThatIsNotTextLeavesItOutByName) {
  for (const auto& [path, text] : testing_support::body_text_files()) put(root() / path, text);
  std::vector<LeftOutEntry> named;
  for (const auto& [path, text] : testing_support::late_fault_files()) {
    put(root() / path, text);
    named.push_back({path, LeftOutReason::not_text});
  }
  save("a.txt", "work");
  server.on("PATCH", std::string(kState)).reply(Reply::json(200, R"({"revision":8})"));

  const std::string expected = patch_body(7);
  auto summary = sync_now(sign_in.context(), core, &app);
  ASSERT_TRUE(summary) << error_message(summary.error());
  EXPECT_EQ(summary->left_out, named);
  const auto saves = server.requests_to("PATCH", kState);
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_TRUE(saves[0].body == expected) << testing_support::first_difference(saves[0].body, expected);
  EXPECT_EQ(summary->phase, SyncPhase::synced);
  EXPECT_TRUE(summary->dirty_paths.empty());
}

TEST_F(PushBody, OfAnEmptyWorkspaceHoldsNoFiles) {
  core.sync.set_phase(SyncPhase::sync_failed);
  server.on("PATCH", std::string(kState)).reply(Reply::json(200, R"({"revision":8})"));
  ASSERT_TRUE(sync_now(sign_in.context(), core, &app));
  const auto saves = server.requests_to("PATCH", kState);
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0].body, R"({"baseRevision":7,"workspace":{"files":{}}})");
  EXPECT_EQ(saves[0].body, patch_body(7));
}

}  // namespace
}  // namespace varnex::sync
