// The snapshot's reads held back while the texts read wait to be handed
// over: files larger than what may wait, and many small ones after them,
// all come whole and in order, and the estimate of what they hold counts
// the plain files only.
#include <gtest/gtest.h>

#include "session/fixture.hpp"
#include "sync/workspace_snapshot.hpp"

namespace varnex::sync {
namespace {

using testing_support::put;
using testing_support::TempDir;

TEST(SnapshotReadAhead, FilesLargerThanWhatMayWaitComeWholeAndInOrder) {
  TempDir dir;
  FilePairs expected;
  std::uint64_t bytes = 0;
  for (int i = 0; i < 3; ++i) {
    // 3 MiB each: one alone is more than may wait.
    const std::string path = "big/" + std::to_string(i) + ".txt";
    expected.emplace_back(path, std::string(3u << 20, static_cast<char>('a' + i)));
  }
  for (int i = 0; i < 300; ++i) {
    expected.emplace_back("small/" + std::string(3 - std::to_string(i).size(), '0') + std::to_string(i),
                          std::string(40 << 10, 'x') + std::to_string(i));
  }
  for (const auto& [path, text] : expected) {
    put(dir.path() / path, text);
    bytes += text.size();
  }
  put(dir.path() / "BRIEF.md", "left out");
  put(dir.path() / ".varnex" / "events.jsonl", std::string(1 << 20, 'e'));

  std::size_t visited = 0;
  std::string last;
  auto taken = visit_sorted_workspace_snapshot(dir.path(), [&](std::string path, std::string text) {
    ASSERT_LT(visited, expected.size());
    EXPECT_EQ(path, expected[visited].first);
    EXPECT_TRUE(text == expected[visited].second) << path;
    EXPECT_LT(last, path);
    last = path;
    ++visited;
  });
  ASSERT_TRUE(taken) << error_message(taken.error());
  EXPECT_EQ(visited, expected.size());
  // The root's brief is counted (it is a plain file); the state folder not.
  EXPECT_EQ(workspace_bytes_estimate(dir.path()), bytes + std::string("left out").size());
}

}  // namespace
}  // namespace varnex::sync
