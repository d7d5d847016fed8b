// The state save a push writes straight from the workspace: the very text
// the state patch of the workspace value writes, whatever the files hold.
#include <gtest/gtest.h>

#include "sim_api/sim_calls.hpp"
#include "sync/sync_push.hpp"
#include "sync/workspace_snapshot.hpp"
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
  // Names whose order as whole paths differs from their order name by name
  // ("a-b" < "a.txt" < "a/b"), and texts with every kind of escape.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"a-b", "dash"},
      {"a.txt", "quote \" back\\slash / slash"},
      {"a/b", "line\nfeed\r\ttab\b\f"},
      {"a/c d/\xc3\xa9t\xc3\xa9.md", "caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x98\x80"},
      {"ctl", std::string("nul\0 unit\x1f del\x7f", 15)},
      {"empty", ""},
      {"Z", "upper before lower"},
      // Larger than a piece of the escaping, and than the room the sizes
      // alone would give: the body is sized again from what it holds.
      {"big/escapes.txt", [] {
         std::string text;
         while (text.size() < (200 << 10)) text += "say \"\\\" \x01\t\n\x1f;\xc3\xa9";
         return text;
       }()},
      {"big/zeros.bin", std::string(150 << 10, '\0')},
  };
  for (const auto& [path, text] : files) put(root() / path, text);
  save("a.txt", "quote \" back\\slash / slash");
  server.on("PATCH", std::string(kState)).reply(Reply::json(200, R"({"revision":8})"));

  const std::string expected = patch_body(7);
  auto summary = sync_now(sign_in.context(), core, &app);
  ASSERT_TRUE(summary) << error_message(summary.error());
  const auto saves = server.requests_to("PATCH", kState);
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0].body, expected);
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
