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

#include "session/fixture.hpp"
#include "sync/workspace_snapshot.hpp"

namespace varnex::sync {
namespace {

namespace fs = std::filesystem;
using testing_support::put;
using testing_support::TempDir;

constexpr std::string_view kPng("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);

struct Case {
  const char* name;
  std::function<void(const fs::path& root, const fs::path& outside)> build;
  FilePairs files;                     // sorted by path; when no error
  std::optional<AppError> error = {};  // the whole snapshot's failure
};

TEST(WorkspaceSnapshot, ListsTheCandidatesFilesAndFailsOnWhatItCannotHandIn) {
  const std::vector<Case> cases = {
      {"only the brief and the state folder",
       [](const fs::path& r, const fs::path&) {
         put(r / "BRIEF.md", "brief");
         put(r / ".varnex" / "session.json", "{}");
       },
       {}},
      {"the top-level brief alone is left out",
       [](const fs::path& r, const fs::path&) {
         put(r / "BRIEF.md", "top");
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
         put(r / "bom.txt", "\xEF\xBB\xBFhi");
       },
       {{"bom.txt", "\xEF\xBB\xBFhi"}, {"empty.txt", ""}, {"src/app/main.py", "print(1)\n"}}},
      {"more files than one read takes at a time, one larger than it reads whole",
       [](const fs::path& r, const fs::path&) {
         for (int i = 0; i < 70; ++i) put(r / "many" / ("f" + std::to_string(100 + i)), std::to_string(i));
         put(r / "many" / "large.txt", std::string(40000, 'x'));
         put(r / "many" / "empty", "");
       },
       [] {
         FilePairs files;
         for (int i = 0; i < 70; ++i) files.emplace_back("many/f" + std::to_string(100 + i), std::to_string(i));
         files.emplace_back("many/empty", "");
         files.emplace_back("many/large.txt", std::string(40000, 'x'));
         std::sort(files.begin(), files.end());
         return files;
       }()},
      {"a backslash is part of the name",
       [](const fs::path& r, const fs::path&) { put(r / "a\\b.txt", "x"); },
       {{"a\\b.txt", "x"}}},
      {"dot folders are walked",
       [](const fs::path& r, const fs::path&) { put(r / ".git" / "HEAD", "ref: refs/heads/main\n"); },
       {{".git/HEAD", "ref: refs/heads/main\n"}}},
      {"an image fails the whole snapshot",
       [](const fs::path& r, const fs::path&) {
         put(r / "a.txt", "fine");
         put(r / "assets" / "logo.png", kPng);
       },
       {},
       AppError::io("cannot snapshot assets/logo.png: stream did not contain valid UTF-8")},
      {"a binary file under .git fails like an image",
       [](const fs::path& r, const fs::path&) { put(r / ".git" / "index", kPng); },
       {},
       AppError::io("cannot snapshot .git/index: stream did not contain valid UTF-8")},
      {"a name that is not UTF-8",
       [](const fs::path& r, const fs::path&) { put(r / "caf\xE9.txt", "x"); },
       {},
       AppError::io("cannot snapshot caf\xEF\xBF\xBD.txt: the file name is not valid UTF-8")},
      {"a link to a folder inside is walked under its own path",
       [](const fs::path& r, const fs::path&) {
         put(r / "src" / "a.txt", "a");
         fs::create_directory_symlink("src", r / "lib");
       },
       {{"lib/a.txt", "a"}, {"src/a.txt", "a"}}},
      {"links back to the root or a parent end the walk there",
       [](const fs::path& r, const fs::path&) {
         put(r / "src" / "deep" / "x.txt", "x");
         fs::create_directory_symlink("..", r / "src" / "up");
         fs::create_directory_symlink("..", r / "src" / "deep" / "parent");
         fs::create_directory_symlink(".", r / "here");
       },
       {{"src/deep/x.txt", "x"}}},
      {"links that lead into .varnex are left out",
       [](const fs::path& r, const fs::path&) {
         put(r / ".varnex" / "sub" / "secret.txt", "s");
         fs::create_directory_symlink(".varnex", r / "state");
         fs::create_directory_symlink(".varnex/sub", r / "sub");
       },
       {}},
      {"a link to a folder outside",
       [](const fs::path& r, const fs::path& o) {
         put(o / "private.txt", "p");
         put(r / "a.txt", "a");
         fs::create_directory_symlink(o, r / "out");
       },
       {},
       AppError::path_escape()},
      {"a link to a file outside",
       [](const fs::path& r, const fs::path& o) {
         put(o / "private.txt", "p");
         fs::create_symlink(o / "private.txt", r / "p.txt");
       },
       {},
       AppError::path_escape()},
      {"a link to a file inside is read",
       [](const fs::path& r, const fs::path&) {
         put(r / "a.txt", "a");
         fs::create_symlink("a.txt", r / "b.txt");
       },
       {{"a.txt", "a"}, {"b.txt", "a"}}},
      {"a link to a device outside is refused unopened",
       [](const fs::path& r, const fs::path&) { fs::create_symlink("/dev/zero", r / "zero"); },
       {},
       AppError::path_escape()},
      {"a FIFO and a socket are left out",
       [](const fs::path& r, const fs::path&) {
         put(r / "a.txt", "a");
         ASSERT_EQ(::mkfifo((r / "pipe").c_str(), 0600), 0);
         ASSERT_EQ(::mknod((r / "sock").c_str(), S_IFSOCK | 0600, 0), 0);
       },
       {{"a.txt", "a"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path root = dir / "ws";
    fs::create_directories(root);
    c.build(root, dir / "outside");
    // A snapshot that blocked would hang here; the pipe's writer end frees it.
    auto taken = std::async(std::launch::async, [&] {
      FilePairs files;
      auto done = snapshot_workspace_files(root, files);
      std::sort(files.begin(), files.end());
      return std::make_pair(done, files);
    });
    if (taken.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "the snapshot blocked";
      const int fd = ::open((root / "pipe").c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
    auto [done, files] = taken.get();
    if (c.error) {
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error(), *c.error) << error_message(done.error());
    } else {
      ASSERT_TRUE(done) << error_message(done.error());
      EXPECT_EQ(files, c.files);
    }
  }
}

TEST(WorkspaceSnapshot, AMissingRootIsTheSystemsText) {
  TempDir dir;
  FilePairs files;
  auto done = snapshot_workspace_files(dir / "gone", files);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), AppError::io("No such file or directory (os error 2)"));
}

TEST(WorkspaceSnapshot, SortsByteByByteWithPrefixesFirst) {
  TempDir dir;
  for (const char* path : {"b", "a/b", "ab.c", "a.txt", "ab", "\xC3\xA9.txt", "Z"}) put(dir / "ws" / path, "x");
  auto files = sorted_workspace_snapshot(dir / "ws");
  ASSERT_TRUE(files) << error_message(files.error());
  std::vector<std::string> paths;
  for (const auto& [path, text] : *files) paths.push_back(path);
  EXPECT_EQ(paths, (std::vector<std::string>{"Z", "a.txt", "a/b", "ab", "ab.c", "b", "\xC3\xA9.txt"}));
}

// A link to a folder inside is entered where it leads once checked: turned
// toward an outside folder between the check and the open, it still shows
// the folder it was checked to lead to.
TEST(WorkspaceSnapshot, ALinkRetargetedAfterItsCheckStaysInside) {
  TempDir dir;
  const fs::path root = dir / "ws";
  put(root / "src" / "a.txt", "a");
  put(dir / "outside" / "a.txt", "outside secret");
  fs::create_directory_symlink("src", root / "lib");
  const SnapshotHook retarget = [&](const std::string& relative) {
    if (relative != "lib") return;
    fs::remove(root / "lib");
    fs::create_directory_symlink(dir / "outside", root / "lib");
  };
  FilePairs files;
  auto done = snapshot_workspace_files(root, files, retarget);
  ASSERT_TRUE(done) << error_message(done.error());
  EXPECT_EQ(files, (FilePairs{{"lib/a.txt", "a"}, {"src/a.txt", "a"}}));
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
  lowered.rlim_cur = 256;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  FilePairs files;
  auto done = snapshot_workspace_files(root, files);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
  ASSERT_TRUE(done) << error_message(done.error());
  EXPECT_EQ(files.size(), static_cast<std::size_t>(kFolders));
}

}  // namespace
}  // namespace varnex::sync
