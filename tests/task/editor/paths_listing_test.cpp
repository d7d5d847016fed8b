// Which paths the editor opens, and what its listing offers.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>

#include <fmt/format.h>

#include "task/editor/editor_path.hpp"
#include "editor_fixture.hpp"
#include "support/unprivileged.hpp"

namespace varnex::task::editor {
namespace {

using testing::EditorWorld;
using testing::write_text;

// Exercises path checks and listings directly on a descriptor of the project folder, and at the
// end through the task commands that find the folder by its record. Reads, saves and target
// opening are given the same kinds of relative path, to show which are refused and which merely
// lead to a missing folder. The listing tests plant trees with ignored names, links, many files,
// great depth or closed permissions. This helper keeps the order of the listing, so comparing its
// result checks sorting as well as membership.
std::vector<std::string> paths_of(const EditorFileList& list) {
  std::vector<std::string> paths;
  for (const auto& file : list.files) paths.push_back(file.path);
  return paths;
}

// Each refused path is refused alike by a read and by a save, and the save
// leaves nothing behind outside the project.
TEST_F(EditorWorld, RefusedPathsAreEscapes) {
  write_text(project() / "a.txt", "a");
  write_text(project() / "real" / "b.txt", "b");
  write_text(temp / "outside" / "secret.txt", "key");
  // The first two links lead to places inside the project and are refused all the same: a link is
  // not followed wherever it points.
  std::filesystem::create_directory_symlink(project() / "real", project() / "linked");
  std::filesystem::create_symlink(project() / "a.txt", project() / "alias.txt");
  std::filesystem::create_directory_symlink(temp / "outside", project() / "out");
  std::filesystem::create_directory_symlink(project().parent_path(), project() / "up");

  struct Case {
    const char* what;
    std::string path;
  };
  // Names such as "a./b" and "c:x" have nothing planted for them, so the name alone must cause the
  // refusal, not a missing file. "real/../a.txt" is refused although it would resolve to an
  // existing file.
  const Case cases[] = {
      {"empty", ""},
      {"parent", ".."},
      {"parent inside", "real/../a.txt"},
      {"rooted", "/a"},
      {"backslash", "a\\b"},
      {"colon", "c:x"},
      {"folder ending in a full stop", "a./b"},
      {"folder ending in a blank", "a /b"},
      {"file ending in a full stop", "a.txt."},
      {"three dots", "..."},
      {"link on the way", "linked/b.txt"},
      {"link as the target", "alias.txt"},
      {"link out of the project", "out/secret.txt"},
      {"way out through a link to a parent", "up/project/a.txt"},
      {"new file under a link out", "out/new.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The descriptor from open_project() lives until the end of the full expression, which covers
    // the call; keeping only its number for later would leave it closed.
    auto read = read_editor_file(open_project().get(), c.path);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind(), ErrorKind::PathEscape);
    std::mutex lock;
    auto written = write_editor_file(lock, open_project().get(), c.path, "x", std::nullopt);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind(), ErrorKind::PathEscape);
  }
  EXPECT_EQ(testing::read_text(temp / "outside" / "secret.txt"), "key");
  EXPECT_FALSE(std::filesystem::exists(temp / "outside" / "new.txt"));
  EXPECT_EQ(testing::read_text(project() / "a.txt"), "a");
}

TEST_F(EditorWorld, AllowedPathsOpenTheirFolderBelowTheProject) {
  write_text(project() / "a..b" / "c.txt", "c");
  struct Case {
    std::string path;
    std::filesystem::path folder;  // the folder the file lies in, below the project
    std::string name;
    int missing;
  };
  // `missing` speaks of the folder, not the file: .env is never created, yet gives 0 because the
  // project folder opens. A file standing where a folder should be gives ENOTDIR.
  const Case cases[] = {
      {"a..b/c.txt", "a..b", "c.txt", 0},
      {".env", "", ".env", 0},
      {"new/deeper/file.txt", "", "file.txt", ENOENT},
      {"a..b/c.txt/d.txt", "", "d.txt", ENOTDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto target = open_editor_target(open_project().get(), c.path, false);
    ASSERT_TRUE(target) << error_message(target.error());
    EXPECT_EQ(target->name, c.name);
    EXPECT_EQ(target->missing, c.missing);
    if (c.missing != 0) continue;
    // The inode shows that the held descriptor is the expected folder; an empty `folder` stands
    // for the project folder itself.
    struct stat held {}, expected {};
    ASSERT_EQ(::fstat(target->folder.get(), &held), 0);
    ASSERT_EQ(::stat((project() / c.folder).c_str(), &expected), 0);
    EXPECT_EQ(held.st_ino, expected.st_ino);
  }
  EXPECT_FALSE(std::filesystem::exists(project() / "new"));
}

// The limits of a listing: exactly 2,000 files list whole; any entry
// visited after them (a file, an ignored folder, a link) marks it
// truncated with the same 2,000 files.
TEST_F(EditorWorld, ListingStopsAtTwoThousandFiles) {
  std::vector<std::string> expected;
  for (int i = 0; i < 2000; ++i) {
    // Padding to four digits makes name order equal creation order; unpadded, f10 would sort
    // before f2.
    expected.push_back(fmt::format("f{:04}.txt", i));
    write_text(project() / expected.back(), "x");
  }
  auto whole = list_editor_files(open_project().get());
  ASSERT_TRUE(whole);
  EXPECT_FALSE(whole->truncated);
  EXPECT_EQ(paths_of(*whole), expected);

  // Each extra entry sorts after the files, so it is visited after them.
  struct Case {
    const char* what;
    std::function<void()> add;
  };
  // Both "zz" and "node_modules" sort after the "f" names. An ignored folder or a link is never
  // listed, yet meeting one past the limit still sets truncated.
  const auto extra = project() / "zz";
  const Case cases[] = {
      {"another file", [&] { write_text(extra, "y"); }},
      {"an ignored folder", [&] { write_text(project() / "node_modules" / "x.js", "y"); }},
      {"a link", [&] { std::filesystem::create_symlink(project() / "f0000.txt", extra); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.add();
    auto listed = list_editor_files(open_project().get());
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->truncated);
    EXPECT_EQ(paths_of(*listed), expected);
    // Removing a link this way deletes the link and not f0000.txt, so the 2,000 files stay intact
    // for the next case.
    std::filesystem::remove_all(extra);
    std::filesystem::remove_all(project() / "node_modules");
  }
}

TEST_F(EditorWorld, ListingSkipsIgnoredFoldersLinksAndSaveFiles) {
  // Ignored folder names match by exact case, so Node_modules is listed. The save suffix hides
  // files only: the folder d.varnex-save is still entered.
  for (const std::string path : {"Node_modules/a.js", "node_modules/b.js", ".git/config", "build/out.o",
                                 "__MACOSX/x", "src/__pycache__/m.pyc", "x.varnex-save", "src/.main.py.varnex-save",
                                 "d.varnex-save/kept.txt", ".env", ".gitignore", "src/main.py", "B.txt", "a.txt",
                                 "odd\\name.txt", "odd:name.txt", "ends.", "tab\tname"}) {
    write_text(project() / path, "x");
  }
  // The byte 0xff never occurs in valid UTF-8, so this name must be left out without failing the
  // listing.
  write_text(project() / std::string("bad\xff.txt"), "x");
  std::filesystem::create_symlink(project() / "a.txt", project() / "link.txt");
  std::filesystem::create_directory_symlink(project() / "src", project() / "src-link");

  auto listed = list_editor_files(open_project().get());
  ASSERT_TRUE(listed);
  EXPECT_FALSE(listed->truncated);
  // The order is by bytes: the dot comes before capitals, and capitals before small letters, which
  // puts B.txt ahead of a.txt.
  EXPECT_EQ(paths_of(*listed), (std::vector<std::string>{".env", ".gitignore", "B.txt", "Node_modules/a.js",
                                                         "a.txt", "d.varnex-save/kept.txt", "src/main.py"}));
}

TEST_F(EditorWorld, ListingGivesSizesTimesAndEmptyFolders) {
  auto empty = list_editor_files(open_project().get());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->files.empty());
  EXPECT_FALSE(empty->truncated);

  write_text(project() / "new.txt", "hello");
  write_text(project() / "old.txt", "");
  // One day before 1970, a negative time, which the listing must report as 0.
  const timeval before_1970[2] = {{-86'400, 0}, {-86'400, 0}};
  ASSERT_EQ(::utimes((project() / "old.txt").c_str(), before_1970), 0);
  // 1,700,000,000 seconds and 987,654 microseconds become 1,700,000,000,987 milliseconds: the last
  // 654 microseconds are cut off, where rounding would give 988.
  const timeval exact[2] = {{1'700'000'000, 987'654}, {1'700'000'000, 987'654}};
  ASSERT_EQ(::utimes((project() / "new.txt").c_str(), exact), 0);

  auto listed = list_editor_files(open_project().get());
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->files.size(), 2U);
  EXPECT_EQ(listed->files[0], (EditorFileEntry{"new.txt", 5, 1'700'000'000'987}));
  EXPECT_EQ(listed->files[1], (EditorFileEntry{"old.txt", 0, 0}));
}

// Deeper than the walk enters: the chain is passed over below its deepest
// folder (where no path the editor takes would fit), and the files at the
// top and near it are still listed.
TEST_F(EditorWorld, ListingWalksAChainOfFiveThousandFolders) {
  write_text(project() / "top.txt", "t");
  write_text(project() / "d" / "d" / "near.txt", "n");
  const auto cwd = std::filesystem::current_path();
  // The chain is made by stepping into each folder, since a path of 5,000 levels is longer than
  // Linux accepts in one call.
  ASSERT_EQ(::chdir(project().c_str()), 0);
  for (int i = 0; i < 5000; ++i) {
    // EEXIST is expected for the first two levels, which near.txt already made.
    ASSERT_TRUE(::mkdir("d", 0700) == 0 || errno == EEXIST);
    ASSERT_EQ(::chdir("d"), 0);
  }
  // The working directory belongs to the whole process, so it is put back before anything else
  // runs.
  std::filesystem::current_path(cwd);

  auto listed = list_editor_files(open_project().get());
  ASSERT_TRUE(listed) << error_message(listed.error());
  EXPECT_EQ(paths_of(*listed), (std::vector<std::string>{"d/d/near.txt", "top.txt"}));
  // Passing over the depth does not count as truncation; only the file limit tested above did.
  EXPECT_FALSE(listed->truncated);
  // The temporary folder's own removal cannot take so deep a chain by path.
  ASSERT_EQ(std::system(fmt::format("rm -rf '{}'", (project() / "d").string()).c_str()), 0);
}

// A folder the candidate may not read fails the listing and the manifest,
// named below the project folder.
TEST_F(EditorWorld, AnUnreadableSubfolderFailsTheListingNamingIt) {
  write_record();
  write_text(project() / "src" / "locked" / "a.txt", "a");
  write_text(project() / "b.txt", "b");
  // Access is opened up first and the one folder locked afterwards, so that it is still closed
  // when the commands run.
  testing_support::readable_for_everyone(temp.path());
  std::filesystem::permissions(project() / "src" / "locked", std::filesystem::perms::none);
  // Root ignores permission bits, so the commands run unprivileged to meet the refusal even when
  // the tests run as root.
  const auto listed = testing_support::run_unprivileged([&] {
    auto list = sim_files_list(state, kTaskId);
    return list ? std::string("listed") : error_message(list.error());
  });
  const auto manifest = testing_support::run_unprivileged([&] {
    auto files = sim_files_manifest(state, kTaskId);
    return files ? std::string("listed") : error_message(files.error());
  });
  // Rights are restored before the checks, so the temporary folder can be cleared whatever their
  // outcome.
  std::filesystem::permissions(project() / "src" / "locked", std::filesystem::perms::owner_all);
  const std::string named = "io error: src/locked could not be read: Permission denied (os error 13)";
  EXPECT_EQ(listed, named);
  EXPECT_EQ(manifest, named);
}

}  // namespace
}  // namespace varnex::task::editor
