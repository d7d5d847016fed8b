// The workspace snapshot over real folders, links, FIFOs and odd names.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <tuple>

#include "session/fixture.hpp"
#include "sync/workspace_snapshot.hpp"
#include "sync_road/left_out_print.hpp"

namespace varnex::sync {
namespace {

namespace fs = std::filesystem;
using testing_support::put;
using testing_support::TempDir;

// The length is given because the bytes include zeros: built from the literal alone, the view
// would end at the first NUL, after 8 of the 16 bytes.
constexpr std::string_view kPng("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);

// One row of the table below: `build` lays out a workspace, and the two lists are what the
// snapshot must return for it. A row that gives no `left_out` expects an empty list, so anything
// skipped there must be skipped without being named.
struct Case {
  const char* name;
  std::function<void(const fs::path& root, const fs::path& outside)> build;
  // The test sorts the snapshot's files before comparing, so a row written out of path order fails
  // even when the snapshot is right.
  FilePairs files;                      // sorted by path
  // Compared as the snapshot returns it, unsorted, so the rows also check the order of this list.
  // A folder's entry ends in a slash; a link's does not, even when it leads to a folder.
  std::vector<LeftOutEntry> left_out{};  // by path
};

// Each row gets its own temporary folder, with `ws` as the root and `outside` beside it, so the
// walk can reach `outside` through a link but not by descending.
TEST(WorkspaceSnapshot, ListsTheCandidatesTextFilesAndNamesWhatItLeavesOut) {
  using R = LeftOutReason;
  const std::vector<Case> cases = {
      {"only the brief and the state folder",
       [](const fs::path& r, const fs::path&) {
         put(r / "BRIEF.md", "brief");
         put(r / ".varnex" / "session.json", "{}");
       },
       {}},
      {"the top-level brief alone is left out, unnamed",
       [](const fs::path& r, const fs::path&) {
         put(r / "BRIEF.md", "top");
         // Needs a file system that tells case apart; otherwise this would overwrite BRIEF.md. The
         // same holds for .varnex and .Varnex in the next row.
         put(r / "brief.md", "lower");
         put(r / "docs" / "BRIEF.md", "inner");
       },
       {{"brief.md", "lower"}, {"docs/BRIEF.md", "inner"}}},
      {"a .varnex folder at any depth, by its exact name",
       [](const fs::path& r, const fs::path&) {
         put(r / "src" / ".varnex" / "notes.txt", "hidden");
         put(r / "src" / ".Varnex" / "notes.txt", "kept");
       },
       {{"src/.Varnex/notes.txt", "kept"}}},
      {"nested paths with slashes, empty files, a byte-order mark",
       [](const fs::path& r, const fs::path&) {
         put(r / "src" / "app" / "main.py", "print(1)\n");
         put(r / "empty.txt", "");
         // The mark must come back as part of the text: the expected content still starts with its
         // three bytes.
         put(r / "bom.txt", "\xEF\xBB\xBFhi");
       },
       {{"bom.txt", "\xEF\xBB\xBFhi"}, {"empty.txt", ""}, {"src/app/main.py", "print(1)\n"}}},
      {"more files than one read takes at a time, one larger than it reads whole",
       [](const fs::path& r, const fs::path&) {
         // The added 100 keeps the names equally long, f100 to f169. With the large and the empty
         // file the folder holds 72.
         for (int i = 0; i < 70; ++i) put(r / "many" / ("f" + std::to_string(100 + i)), std::to_string(i));
         put(r / "many" / "large.txt", std::string(40000, 'x'));
         put(r / "many" / "empty", "");
       },
       [] {
         FilePairs files;
         for (int i = 0; i < 70; ++i) files.emplace_back("many/f" + std::to_string(100 + i), std::to_string(i));
         files.emplace_back("many/empty", "");
         files.emplace_back("many/large.txt", std::string(40000, 'x'));
         // The list is built with the numbered files first, but by bytes "many/empty" comes before
         // "many/f100" and "many/large.txt" after "many/f169".
         std::sort(files.begin(), files.end());
         return files;
       }()},
      {"a backslash would read as a folder: named",
       [](const fs::path& r, const fs::path&) { put(r / "a\\b.txt", "x"); },
       {},
       {{"a\\b.txt", R::name}}},
      {".git is left out whole, other dot folders are walked",
       [](const fs::path& r, const fs::path&) {
         put(r / ".git" / "HEAD", "ref: refs/heads/main\n");
         // Not text, yet expected nowhere in the lists: a folder left out whole gives one entry,
         // and nothing inside it is judged or named.
         put(r / ".git" / "index", kPng);
         put(r / "sub" / ".git" / "HEAD", "x");
         // Begins with ".git" but is another name, so a match by prefix would wrongly drop it.
         put(r / ".github" / "ci.yml", "on: push\n");
       },
       {{".github/ci.yml", "on: push\n"}},
       {{".git/", R::tool_folder}, {"sub/.git/", R::tool_folder}}},
      {"an image is named, the rest taken",
       [](const fs::path& r, const fs::path&) {
         put(r / "a.txt", "fine");
         put(r / "assets" / "logo.png", kPng);
       },
       {{"a.txt", "fine"}},
       {{"assets/logo.png", R::not_text}}},
      {"names that are not UTF-8, a file's and a folder's",
       [](const fs::path& r, const fs::path&) {
         // A lone E9 byte is not valid UTF-8. The entry shows the replacement character (EF BF BD)
         // in its place, so the reported name is readable but no longer opens the file.
         put(r / "caf\xE9.txt", "x");
         // The folder is named once, and in.txt below it is not listed, since its path would
         // contain the same bad byte.
         put(r / "d\xFF" / "in.txt", "y");
       },
       {},
       {{"caf\xEF\xBF\xBD.txt", R::name}, {"d\xEF\xBF\xBD/", R::name}}},
      {"a link to a folder inside is named, not walked",
       [](const fs::path& r, const fs::path&) {
         put(r / "src" / "a.txt", "a");
         // A relative target is resolved from the link's own folder, so "src" here means the
         // root's src.
         fs::create_directory_symlink("src", r / "lib");
       },
       {{"src/a.txt", "a"}},
       {{"lib", R::link}}},
      {"links back to the root or a parent",
       [](const fs::path& r, const fs::path&) {
         put(r / "src" / "deep" / "x.txt", "x");
         // From src, ".." is the root; from src/deep, below, it is src. Following either link, or
         // "here", would walk the same folders again without end.
         fs::create_directory_symlink("..", r / "src" / "up");
         fs::create_directory_symlink("..", r / "src" / "deep" / "parent");
         fs::create_directory_symlink(".", r / "here");
       },
       {{"src/deep/x.txt", "x"}},
       {{"here", R::link}, {"src/deep/parent", R::link}, {"src/up", R::link}}},
      {"links that lead into .varnex",
       [](const fs::path& r, const fs::path&) {
         put(r / ".varnex" / "sub" / "secret.txt", "s");
         fs::create_directory_symlink(".varnex", r / "state");
         fs::create_directory_symlink(".varnex/sub", r / "sub");
       },
       {},
       {{"state", R::link}, {"sub", R::link}}},
      {"a link to a folder outside",
       [](const fs::path& r, const fs::path& o) {
         put(o / "private.txt", "p");
         put(r / "a.txt", "a");
         fs::create_directory_symlink(o, r / "out");
       },
       {{"a.txt", "a"}},
       {{"out", R::link}}},
      {"a link to a file outside, to itself, to nothing",
       [](const fs::path& r, const fs::path& o) {
         put(o / "private.txt", "p");
         fs::create_symlink(o / "private.txt", r / "p.txt");
         // Resolving this link fails with a loop and the next with a missing file. Both are still
         // reported as links, so the entry is judged by itself and not by its target.
         fs::create_symlink("self", r / "self");
         fs::create_symlink("gone", r / "dangling");
       },
       {},
       {{"dangling", R::link}, {"p.txt", R::link}, {"self", R::link}}},
      {"a link to a file inside is named, its target taken once",
       [](const fs::path& r, const fs::path&) {
         put(r / "a.txt", "a");
         fs::create_symlink("a.txt", r / "b.txt");
       },
       {{"a.txt", "a"}},
       {{"b.txt", R::link}}},
      {"a link to a device outside",
       [](const fs::path& r, const fs::path&) { fs::create_symlink("/dev/zero", r / "zero"); },
       {},
       {{"zero", R::link}}},
      {"a FIFO and a socket, never opened",
       [](const fs::path& r, const fs::path&) {
         put(r / "a.txt", "a");
         // Opening a FIFO for reading normally blocks until a writer comes, which is why the
         // snapshot runs under a time limit below.
         ASSERT_EQ(::mkfifo((r / "pipe").c_str(), 0600), 0);
         ASSERT_EQ(::mknod((r / "sock").c_str(), S_IFSOCK | 0600, 0), 0);
       },
       {{"a.txt", "a"}},
       {{"pipe", R::not_text}, {"sock", R::not_text}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path root = dir / "ws";
    // Some rows create just a link, and creating a link does not make its parent folder.
    fs::create_directories(root);
    c.build(root, dir / "outside");
    // A snapshot that blocked would hang here; the pipe's writer end frees it.
    auto taken = std::async(std::launch::async, [&] {
      // The results belong to the task and are returned by value, so the waiting thread shares no
      // list with it.
      FilePairs files;
      LeftOutEntries left_out;
      auto done = snapshot_workspace_files(root, files, {}, &left_out);
      std::sort(files.begin(), files.end());
      return std::make_tuple(done, files, left_out);
    });
    if (taken.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "the snapshot blocked";
      // Without blocking, this open succeeds only if a reader is there, and closing it then gives
      // that reader an end of file. In rows without a pipe it fails and nothing is closed. The
      // get() below waits for the task, so a blocked one must be freed first.
      const int fd = ::open((root / "pipe").c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
    auto [done, files, left_out] = taken.get();
    ASSERT_TRUE(done) << error_message(done.error());
    EXPECT_EQ(files, c.files);
    EXPECT_EQ(left_out, c.left_out);
  }
}

// A root that does not exist is an error, not an empty workspace, so a caller can tell the two
// apart.
TEST(WorkspaceSnapshot, AMissingRootIsTheSystemsText) {
  TempDir dir;
  FilePairs files;
  auto done = snapshot_workspace_files(dir / "gone", files);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), AppError::io("No such file or directory (os error 2)"));
}

// Whole paths are compared, not folder by folder: '.' (2E) sorts before '/' (2F), so "a.txt"
// precedes "a/b", though the folder "a" alone would precede "a.txt". Capitals come before small
// letters, and C3 counts as unsigned, so it ends the list.
TEST(WorkspaceSnapshot, SortsByteByByteWithPrefixesFirst) {
  TempDir dir;
  for (const char* path : {"b", "a/b", "ab.c", "a.txt", "ab", "\xC3\xA9.txt", "Z"}) put(dir / "ws" / path, "x");
  auto files = sorted_workspace_snapshot(dir / "ws");
  ASSERT_TRUE(files) << error_message(files.error());
  std::vector<std::string> paths;
  for (const auto& [path, text] : *files) paths.push_back(path);
  EXPECT_EQ(paths, (std::vector<std::string>{"Z", "a.txt", "a/b", "ab", "ab.c", "b", "\xC3\xA9.txt"}));
}

// A link is never entered, whatever it is turned toward while the walk
// runs: a folder inside swapped for a link to an outside folder at the step
// its listing was read is named, and nothing of the outside is read.
TEST(WorkspaceSnapshot, ALinkTurnedOutwardMeanwhileIsNeverRead) {
  TempDir dir;
  const fs::path root = dir / "ws";
  put(root / "src" / "a.txt", "a");
  put(root / "lib" / "b.txt", "b");
  // Shares its file name with lib/b.txt but not its text, so a read through the wrong folder would
  // show in the content.
  put(dir / "outside" / "b.txt", "outside secret");
  fs::create_directory_symlink("src", root / "alias");
  const SnapshotHook retarget = [&](const std::string& relative) {
    if (relative != "lib") return;
    // Removes the link itself, not src. It has to go first, because creating a link over an
    // existing name fails.
    fs::remove(root / "alias");
    fs::create_directory_symlink(dir / "outside", root / "alias");
  };
  FilePairs files;
  LeftOutEntries left_out;
  auto done = snapshot_workspace_files(root, files, retarget, &left_out);
  ASSERT_TRUE(done) << error_message(done.error());
  EXPECT_EQ(files, (FilePairs{{"lib/b.txt", "b"}, {"src/a.txt", "a"}}));
  EXPECT_EQ(left_out, (LeftOutEntries{{"alias", LeftOutReason::link}}));
}

// A workspace as wide as a node_modules folder, under a soft limit of 256
// open files: the snapshot holds its depth and a bounded read-ahead in
// descriptors, never one for every folder that holds a file.
TEST(WorkspaceSnapshot, AWideTreeFitsUnderASmallLimitOfOpenFiles) {
  TempDir dir;
  const fs::path root = dir / "ws";
  constexpr int kFolders = 5000;
  for (int i = 0; i < kFolders; ++i) put(root / "node_modules" / ("p" + std::to_string(i)) / "index.js", "x");
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  struct rlimit lowered = before;
  // Only the soft limit drops; the hard limit stays, so the process may raise it again without
  // privileges. The tree is written before this point, leaving the snapshot to run under the
  // limit.
  lowered.rlim_cur = 256;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  FilePairs files;
  auto done = snapshot_workspace_files(root, files);
  // The limit holds for the whole process, so it is restored before the result is judged: a failed
  // assertion ends the test at once and would leave later tests with 256 descriptors.
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
  ASSERT_TRUE(done) << error_message(done.error());
  // Success alone is not enough: the count shows that no folder was dropped for want of a
  // descriptor.
  EXPECT_EQ(files.size(), static_cast<std::size_t>(kFolders));
}

}  // namespace
}  // namespace varnex::sync
