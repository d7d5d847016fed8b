/*
 * Pins down the workspace fingerprint, a SHA-256 over the paths and texts of the candidate's
 * files. Each test writes files below root() and asks for the value again, comparing it with fixed
 * digests, with an earlier value or with a digest built here by a plain loop. The brief, the
 * .varnex folders and files that are not text stay out of the value, and the last of these are
 * reported by name. Reading is concurrent, so several tests repeat the call to show that neither
 * the value nor the report depends on timing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "run_fixture.hpp"
#include "sync/workspace_snapshot.hpp"
#include "util/sha256.hpp"

namespace varnex::test_runs {
namespace {

using nlohmann::json;
using testing::put;

class Fingerprint : public testing::RunWorld {
 protected:
  // Both files exist before every test and must not count, which is why the first known vector can
  // be the digest of empty input.
  Fingerprint() {
    put(root() / "BRIEF.md", "# brief");
    put(root() / ".varnex" / "session.json", "{}");
  }
  // ASSERT_TRUE cannot be used in a function that returns a value, so a failure is reported with
  // EXPECT_TRUE and an empty string lets the test carry on.
  std::string value() {
    auto got = workspace_fingerprint(core.state);
    EXPECT_TRUE(got) << error_message(got.error());
    return got.value_or("");
  }
};

TEST_F(Fingerprint, KnownVectors) {
  EXPECT_EQ(value(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  put(root() / "a.txt", "abc");
  // Ten bytes are hashed here: the path a.txt, a zero byte, abc and another zero byte. In the next
  // vector B.txt comes before a.txt because upper case sorts first, and the empty texts still
  // leave their zero bytes.
  EXPECT_EQ(value(), "90fe719d428d8e4c1362f9d111d0aeb5665d3847da5382f2f5e4490b51941516");
  put(root() / "a.txt", "");
  put(root() / "B.txt", "");
  EXPECT_EQ(value(), "364c11953cd0ed789ac8fec93fafd2fc0c0c62c6647ac52a31efd9cc050ca035");
}

TEST_F(Fingerprint, ChangesExactlyWithTheCandidatesFiles) {
  put(root() / "src" / "app.py", "print(1)\n");
  const std::string before = value();
  put(root() / "BRIEF.md", "# edited");
  put(root() / ".varnex" / "events.jsonl", "{}\n");
  // State folders are skipped at any depth, not just at the root.
  put(root() / "src" / ".varnex" / "x", "nested state");
  EXPECT_EQ(value(), before);
  std::filesystem::rename(root() / "src" / "app.py", root() / "src" / "main.py");
  EXPECT_NE(value(), before);
  std::filesystem::rename(root() / "src" / "main.py", root() / "src" / "app.py");
  // Moving the file back restores the old value, so only path and content count, not the fact that
  // something was renamed.
  EXPECT_EQ(value(), before);
  put(root() / "src" / "app.py", "print(2)\n");
  EXPECT_NE(value(), before);
}

TEST_F(Fingerprint, BinaryFilesAreLeftOutAndNamedAndMissingWorkspacesAreErrors) {
  const auto without = workspace_fingerprint(core.state);
  ASSERT_TRUE(without);
  // The length is given because the bytes include zeros: built from the bare literal, the string
  // would end after 8 of the 17 bytes and lose the final 0xff.
  put(root() / "logo.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff", 17));
  auto binary = workspace_fingerprint(core);
  ASSERT_TRUE(binary) << error_message(binary.error());
  EXPECT_EQ(*binary, *without);
  // The overload that takes the whole core also leaves the list of skipped files where sync_status
  // can report it.
  EXPECT_EQ(core.sync.sync_status().left_out, (std::vector<LeftOutEntry>{{"logo.png", LeftOutReason::not_text}}));

  session::SessionCore idle{sign_in.clock()};
  auto none = workspace_fingerprint(idle.state);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind(), ErrorKind::NoSession);
}

TEST_F(Fingerprint, AnyStatusWithAWorkspaceGetsAnAnswerAndARunCarriesTheSameValue) {
  put(root() / "notes.md", "n");
  core.state.update([](session::SessionFields& f) { f.status = session::SessionStatus::submitted; });
  const std::string submitted = value();
  core.state.update([](session::SessionFields& f) { f.status = session::SessionStatus::active; });
  // The command is stored under .varnex, so writing it after the first value was taken does not
  // alter the fingerprint. The session is active again by now because a run is refused in the
  // submitted state.
  test_command(json::array({"true"}));
  auto run = run_tests(sign_in.context(), core, TestRunOptions{});
  ASSERT_TRUE(run) << error_message(run.error());
  EXPECT_EQ(run->workspace_fingerprint, submitted);
}

// Files are read on several threads and fed as they come in; the digest
// must still follow byte order, and each text must stay with its path.
TEST_F(Fingerprint, ManyFilesReadSideBySideAreFedInByteOrder) {
  // Byte order differs from a locale's and from the listing's here: "." and
  // "-" come before "/", upper case before lower, "Z" before "a", an accent
  // after every ASCII letter, a path before those it is a prefix of.
  std::map<std::string, std::string> files;
  // Holds a/b next to A/b and a/B, so the test needs a file system that tells case apart. The
  // names .Varnex, docs/BRIEF.md and brief.md only resemble the excluded ones and must be counted.
  for (const char* path : {"Z", "a-b", "a.b", "a/b", "ab", "ab.c", "a/B", "A/b", "e.txt", "\xC3\xA9.txt", "\xC3\xA9/x",
                           "src/.Varnex/n", "docs/BRIEF.md", "brief.md", "x/y/z/deep.py"}) {
    files.emplace(path, std::string("text of ") + path);
  }
  for (int i = 0; i < 400; ++i) {
    const std::string path = "m" + std::to_string(i % 9) + "/p" + std::to_string(i % 5) + "/f" + std::to_string(i);
    // Each text ends with its own path, so texts swapped between two files would change the
    // digest. For i = 39 the path is m3/p4/f39 and the text is "nn" followed by that path. Lengths
    // vary so that reads finish at different times.
    files.emplace(path, std::string(static_cast<std::size_t>(i % 37), static_cast<char>('a' + i % 26)) + path);
  }
  files.emplace("empty", "");
  for (const auto& [path, text] : files) put(root() / path, text);

  // A plain loop over the paths sorted by their bytes.
  std::vector<std::string> paths;
  for (const auto& [path, text] : files) paths.push_back(path);
  // The comparison goes through unsigned char because 0xC3 is negative where char is signed and
  // would then sort before every ASCII letter.
  std::sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
  });
  std::string fed;
  // The zero bytes mark where path and text end. Without them path "ab" with text "c" would feed
  // the same bytes as path "a" with text "bc".
  for (const auto& path : paths) fed += path + '\0' + files[path] + '\0';
  const std::string expected = sha256_hex(fed);

  for (int round = 0; round < 5; ++round) EXPECT_EQ(value(), expected) << "round " << round;
  auto map = snapshot_workspace_map(root());
  ASSERT_TRUE(map) << error_message(map.error());
  EXPECT_EQ(*map, (SnapshotMap(files.begin(), files.end())));
  EXPECT_EQ(fingerprint_workspace(*map), expected);
  auto sorted = sync::sorted_workspace_snapshot(root());
  ASSERT_TRUE(sorted) << error_message(sorted.error());
  std::vector<std::string> sorted_paths;
  for (const auto& [path, text] : *sorted) sorted_paths.push_back(path);
  EXPECT_EQ(sorted_paths, paths);
}

// Read side by side, many files left out are all named, in path order, the
// same on every call, and the value is the one of the text files alone.
TEST_F(Fingerprint, OfManyFilesLeftOutEveryOneIsNamedInPathOrder) {
  for (int i = 0; i < 40; ++i) put(root() / ("ok" + std::to_string(i) + ".txt"), "fine");
  const auto texts_only = workspace_fingerprint(core.state);
  ASSERT_TRUE(texts_only);
  std::vector<LeftOutEntry> named;
  for (int i = 0; i < 20; ++i) {
    put(root() / ("bad" + std::to_string(i) + ".bin"), std::string("\xff\xfe", 2));
    named.push_back({"bad" + std::to_string(i) + ".bin", LeftOutReason::not_text});
  }
  // The files were made in numeric order, but path order puts bad10.bin before bad2.bin, so the
  // expected list has to be sorted.
  std::sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  for (int round = 0; round < 5; ++round) {
    std::vector<LeftOutEntry> left_out;
    auto got = workspace_fingerprint(core.state, &left_out);
    ASSERT_TRUE(got) << error_message(got.error());
    EXPECT_EQ(*got, *texts_only);
    EXPECT_EQ(left_out, named);
    std::vector<LeftOutEntry> mapped;
    auto map = snapshot_workspace_map(root(), &mapped);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->size(), 40u);
    EXPECT_EQ(mapped, named);
  }
}

// The map itself keeps the order, so the digest need not sort again: "a" comes before "a/b", its
// own extension, and the accented name comes last.
TEST(FingerprintDigest, PathsInByteOrderWhateverTheInsertionOrder) {
  SnapshotMap forwards;
  forwards.emplace("a/b", "1");
  forwards.emplace("a", "2");
  forwards.emplace("\xC3\xA9", "3");
  SnapshotMap backwards;
  backwards.emplace("\xC3\xA9", "3");
  backwards.emplace("a", "2");
  backwards.emplace("a/b", "1");
  EXPECT_EQ(fingerprint_workspace(forwards), fingerprint_workspace(backwards));
  EXPECT_EQ(forwards.begin()->first, "a");
  EXPECT_EQ(forwards.rbegin()->first, "\xC3\xA9");  // bytes, not signed chars
}

}  // namespace
}  // namespace varnex::test_runs
