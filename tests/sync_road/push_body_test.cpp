// The state save a push writes straight from the workspace: the very text
// the state patch of the workspace value writes, whatever the files hold.
#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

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

// Files large enough to be read and escaped a piece at a time: pieces that
// end inside a character or next to an escape, a file of escapes that
// outgrows the room the sizes gave, and one that turns to escapes half way.
TEST_F(PushBody, OfLargeFilesReadInPiecesIsTheSameText) {
  constexpr std::size_t kPiece = kSnapshotPieceBytes;
  const std::size_t large = static_cast<std::size_t>(kStreamFromBytes) + kPiece / 2;
  const auto around_pieces = [&](std::string_view special, std::size_t before) {
    std::string text;
    for (std::size_t piece = 1; text.size() < large; ++piece) {
      text.append(piece * kPiece - before - text.size(), 'a');
      text += special;
    }
    return text;
  };
  std::string half_escapes(large / 2, 'p');
  while (half_escapes.size() < large) half_escapes += "\"\x01\n";
  const std::vector<std::pair<std::string, std::string>> files = {
      {"cut/char2.txt", around_pieces("\xc3\xa9", 1)},
      {"cut/char3.txt", around_pieces("\xe2\x9c\x93", 2)},
      {"cut/char4.txt", around_pieces("\xf0\x9f\x98\x80", 1)},
      {"cut/char4b.txt", around_pieces("\xf0\x9f\x98\x80", 3)},
      {"cut/escape-last.txt", around_pieces("\n", 1)},
      {"cut/escape-first.txt", around_pieces(std::string_view("\0\"", 2), 0)},
      {"half-escapes.txt", half_escapes},
      {"small.txt", "between the large ones"},
      {"zeros.bin", std::string(large, '\0')},
  };
  for (const auto& [path, text] : files) put(root() / path, text);
  save("small.txt", "between the large ones");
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
