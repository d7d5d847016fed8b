// The state save a push writes straight from the workspace: the very text
// the state patch of the workspace value writes, whatever the files hold.
#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include "sim_api/sim_calls.hpp"
#include "sync/sync_push.hpp"
#include "sync/workspace_snapshot.hpp"
#include "sync_road/body_texts.hpp"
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
  EXPECT_TRUE(saves[0].body == expected) << "the body differs at byte "
                                         << std::mismatch(saves[0].body.begin(), saves[0].body.end(),
                                                          expected.begin(), expected.end()).first -
                                                saves[0].body.begin();
  EXPECT_EQ(summary->phase, SyncPhase::synced);
  EXPECT_TRUE(summary->dirty_paths.empty());
}

// A large file whose bytes stop being UTF-8 after its first pieces went into
// the body fails the push by name, as a small one does; nothing is sent.
TEST_F(PushBody, OfALargeFileThatIsNotTextFailsByName) {
  const std::size_t large = static_cast<std::size_t>(kStreamFromBytes) + 10;
  const std::pair<const char*, std::string> cases[] = {
      {"late-fault.txt", std::string(large - 5, 'a') + "\xff and"},
      {"unfinished.txt", std::string(large, 'a') + "\xe2\x9c"},
  };
  save("a.txt", "work");
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    put(root() / name, text);
    auto summary = sync_now(sign_in.context(), core, &app);
    ASSERT_FALSE(summary);
    EXPECT_EQ(error_message(summary.error()),
              fmt::format("io error: cannot snapshot {}: stream did not contain valid UTF-8", name));
    std::filesystem::remove(root() / name);
  }
  EXPECT_TRUE(server.requests_to("PATCH", kState).empty());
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
