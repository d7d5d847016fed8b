/*
 * Exercises the atomic writer and its temporary names against real files, mostly in a new
 * temporary folder for each test or case. The usual path is to arrange a folder, write the target,
 * then compare its bytes, its mode bits and the sorted names around it. Comparing the whole list
 * of names is what exposes a leftover lock or temporary, since either would appear as one name too
 * many. Failures are provoked by folder layout or by a fill function that gives up part way. Tests
 * of mode bits change the umask, which the whole process shares, and set it back at the end.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include <algorithm>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/planted_link.hpp"
#include "support/temp_dir.hpp"
#include "files/atomic_file.hpp"
#include "files/temp_name.hpp"

namespace varnex {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// Binary mode keeps the bytes as stored. A file that cannot be opened reads as "", the same as an
// empty one, so a test that has to tell the two apart needs another check, such as the file size
// or the folder's names.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The names of one folder, in byte order.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  // Hidden names are listed too, so a leftover that starts with a dot is not missed. A folder that
  // does not exist throws here and fails the test.
  for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
  // The iterator gives names in no fixed order; sorting lets a test compare against a literal
  // list.
  std::sort(out.begin(), out.end());
  return out;
}

// A temporary's name keeps its target's stem and ends in "json.tmp" for a
// JSON file, "tmp" for any other; the random digits make each one new, and
// the names of one target are told from another's.
TEST(TempName, EachIsNewAndKnownAsItsTargets) {
  struct Case {
    const char* target;
    const char* before;
    const char* after;
  };
  // The last row has nothing before its dot, so ".json" is handled as a plain name and not as a
  // JSON extension: the digits come after ".json." and the ending is ".tmp", not ".json.tmp".
  const Case cases[] = {
      {"links.json", "links.", ".json.tmp"},
      {"a.drafts.json", "a.drafts.", ".json.tmp"},
      {"archive.zip", "archive.zip.", ".tmp"},
      {"Varnex.AppImage", "Varnex.AppImage.", ".tmp"},
      {"README", "README.", ".tmp"},
      {".json", ".json.", ".tmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const std::string one = new_temp_name(c.target);
    const std::string two = new_temp_name(c.target);
    EXPECT_NE(one, two);
    EXPECT_TRUE(one.starts_with(c.before)) << one;
    EXPECT_TRUE(one.ends_with(c.after)) << one;
    // The start and end checks alone would accept anything in between; the length pins the middle
    // to 32 characters. For links.json that is 6 + 32 + 9 = 47.
    EXPECT_EQ(one.size(), std::string(c.before).size() + 32 + std::string(c.after).size()) << one;
    EXPECT_TRUE(is_temp_name_of(one, c.target)) << one;
    // A target whose name merely begins with this one must not claim its temporaries, or a write
    // to one would remove the other's.
    EXPECT_FALSE(is_temp_name_of(one, std::string(c.target) + "x")) << one;
    EXPECT_FALSE(is_temp_name_of(c.target, c.target));
  }
  // No digits at all between stem and ending.
  EXPECT_FALSE(is_temp_name_of("links.json.tmp", "links.json"));
  // The right length of 32, but the second half has upper-case letters, which a generated name
  // does not use.
  EXPECT_FALSE(is_temp_name_of("links.0123456789abcdef0123456789ABCDEF.json.tmp", "links.json"));
  // Same stem, other extension: a write of links.yaml must leave the temporaries of links.json
  // alone.
  EXPECT_FALSE(is_temp_name_of(new_temp_name("links.json"), "links.yaml"));
}

TEST(WriteFileAtomic, CreatesMissingFoldersAndLeavesNoTemporaryFile) {
  TempDir dir;
  const fs::path target = dir / "projects/deep/links.json";
  ASSERT_TRUE(write_file_atomic(target, R"({"links": []})"));
  EXPECT_EQ(read_file(target), R"({"links": []})");
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"links.json"});
}

TEST(WriteFileAtomic, ContentIsExactlyTheBytesGiven) {
  TempDir dir;
  // The length is given because the text holds a zero byte, where a plain C string would end: 3
  // bytes in front, "no", the zero and "newline" make 13.
  const std::string binary("\xef\xbb\xbfno\0newline", 13);
  // All three go to the same target, so the first write creates it empty and the next two replace
  // it with 13 bytes and then 3 MiB.
  for (const std::string& bytes : {std::string(), binary, std::string(3 << 20, 'x')}) {
    const fs::path target = dir / "state.json";
    ASSERT_TRUE(write_file_atomic(target, bytes));
    EXPECT_EQ(fs::file_size(target), bytes.size());
    // Compared as a bool so that a mismatch does not print megabytes of text.
    EXPECT_TRUE(read_file(target) == bytes);
  }
}

TEST(WriteFileAtomic, ReplacesExistingTargetAndRemovesAStaleTemporaryFile) {
  TempDir dir;
  const fs::path target = dir / "archive.zip";
  // Longer than the "new" that replaces it, so a write in place without truncation would leave a
  // visible tail. The unnamed stream closes at the end of the statement, before the write under
  // test begins.
  std::ofstream(target) << "old content that is longer";
  const std::string left = new_temp_name("archive.zip");
  std::ofstream(dir / left) << "left behind by a crash, and longer still";
  // Another target's temporary, and a name like a temporary's that is not.
  const std::string other = new_temp_name("links.json");
  std::ofstream(dir / other) << "another's";
  std::ofstream(dir / "archive.zip.tmp") << "the candidate's";
  ASSERT_TRUE(write_file_atomic(target, "new"));
  EXPECT_EQ(read_file(target), "new");
  // Only the stale temporary of archive.zip is gone. The one of links.json belongs to another
  // target, and archive.zip.tmp has no digits, so neither counts as a leftover of this target.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"archive.zip", "archive.zip.tmp", other}));
}

TEST(WriteFileAtomic, ReaderNeverSeesAMixOfOldAndNewContent) {
  TempDir dir;
  const fs::path target = dir / "session.json";
  // Each version is one repeated letter of the same length, so a read that is neither all a nor
  // all b, or is short, shows a torn file.
  const std::string a(64 * 1024, 'a');
  const std::string b(64 * 1024, 'b');
  ASSERT_TRUE(write_file_atomic(target, a));

  std::atomic<bool> done = false;
  std::atomic<int> reads = 0;
  std::string bad;
  std::thread reader([&] {
    // The reader goes on until the writer is done and at least 50 reads were made, so a quick
    // writer cannot end the test before anything was observed.
    while (!done.load() || reads.load() < 50) {
      const std::string seen = read_file(target);
      reads.fetch_add(1);
      if (seen != a && seen != b) {
        bad = seen.substr(0, 16) + "… (" + std::to_string(seen.size()) + " bytes)";
        return;
      }
    }
  });
  for (int i = 0; i < 150 && bad.empty(); ++i) {
    // The target starts as a, so round 0 writes b, round 1 writes a, and each write really changes
    // the content.
    ASSERT_TRUE(write_file_atomic(target, i % 2 == 0 ? b : a));
  }
  done = true;
  reader.join();
  EXPECT_EQ(bad, "") << "a reader saw mixed or partial content";
}

// A writer whose device fills up after `bytes` of "new content".
AtomicFill fails_after(std::size_t bytes) {
  return [bytes](int fd) -> Result<void> {
    // With 3 the descriptor receives "new" before the failure. A real write error is passed on in
    // place of the staged one, which then shows up as a wrong message in the test. A count above
    // the text's length just writes all of it.
    if (auto written = write_all_to_fd(fd, std::string_view("new content").substr(0, bytes)); !written) return written;
    return fail(io_error_from_errno(ENOSPC));
  };
}

TEST(WriteFileAtomic, FailureLeavesTheTargetAsItWas) {
  struct Case {
    const char* name;
    fs::path target;
    std::function<void(const TempDir&)> arrange;
    std::string message;  // what the Io message ends with
    std::function<void(const TempDir&)> check;
    AtomicFill fill{};  // none: the bytes "new content"
  };
  const std::vector<Case> cases = {
      {"target is a folder: the rename is refused",
       "archive.zip",
       [](const TempDir& d) { fs::create_directory(d / "archive.zip"); },
       "Is a directory (os error 21)",
       [](const TempDir& d) {
         EXPECT_TRUE(fs::is_directory(d / "archive.zip"));
         // Neither the finished temporary nor the lock stays behind after the refused rename.
         EXPECT_EQ(names_in(d.path()), std::vector<std::string>{"archive.zip"});
       }},
      {"writing fails part way: its temporary goes too",
       "links.json",
       [](const TempDir& d) { std::ofstream(d / "links.json") << "old"; },
       "No space left on device (os error 28)",
       [](const TempDir& d) {
         // The three bytes went into the temporary, so the target still holds its old text.
         EXPECT_EQ(read_file(d / "links.json"), "old");
         // The cut-off temporary goes with the failed write.
         EXPECT_EQ(names_in(d.path()), std::vector<std::string>{"links.json"});
       },
       fails_after(3)},
      {"a parent is a file",
       "blocker/links.json",
       [](const TempDir& d) { std::ofstream(d / "blocker") << "x"; },
       "Not a directory (os error 20)",
       [](const TempDir& d) { EXPECT_EQ(read_file(d / "blocker"), "x"); }},
  };
  for (const auto& c : cases) {
    TempDir dir;
    c.arrange(dir);
    // A case with a fill goes through the variant that lets the caller write to the descriptor;
    // the others hand over ready bytes.
    const Result<void> r = c.fill ? write_file_atomic_with(dir / c.target, c.fill)
                                  : write_file_atomic(dir / c.target, "new content");
    // Must stop the test on success, since the lines below read the error.
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind(), ErrorKind::Io) << c.name;
    EXPECT_TRUE(error_message(r.error()).starts_with("io error: ")) << c.name;
    // Only the start and the end of the message are fixed here, so the wording between them may
    // change without breaking the test.
    EXPECT_TRUE(error_message(r.error()).ends_with(c.message)) << c.name << ": " << error_message(r.error());
    c.check(dir);
  }
}

// Writers of one target wait for each other under its lock; no write fails
// and no torn file lands.
TEST(WriteFileAtomic, ConcurrentWritersOfOneTargetWaitForEachOther) {
  TempDir dir;
  const fs::path target = dir / "session.json";
  constexpr int kWriters = 6;
  constexpr int kRounds = 40;
  // Writer 0 writes 96 KiB of 'a', writer 2 the same length of 'c'. Equal lengths and one letter
  // per writer make any mixture recognisable.
  const auto content = [](int writer) { return std::string(96 * 1024, static_cast<char>('a' + writer)); };
  std::atomic<int> failures = 0;
  std::atomic<int> torn = 0;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    // The writer's number is captured by value because the loop variable changes while the threads
    // run; everything else is shared by reference and outlives them through the joins below.
    writers.emplace_back([&, w] {
      for (int i = 0; i < kRounds; ++i) {
        if (auto r = write_file_atomic(target, content(w)); !r) {
          failures.fetch_add(1);
          ADD_FAILURE() << error_message(r.error());
        }
        // Another writer may have replaced the file since this thread's own write, so the check
        // asks for some writer's whole content, not for this one's.
        const std::string seen = read_file(target);
        if (seen.size() != content(0).size() || seen.find_first_not_of(seen[0]) != std::string::npos) {
          torn.fetch_add(1);
        }
      }
    });
  }
  for (auto& t : writers) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(torn.load(), 0);
  // After 240 writes the lock is gone as well, not just the temporaries.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"session.json"});
}

// Looks at the entry itself, so a link reports its own mode and not that of the file it points to.
// The mask drops the file type and keeps the permission and special bits.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(WriteFileAtomic, PermissionsOfTheNewFile) {
  struct Case {
    const char* name;
    std::optional<mode_t> existing;  // the target's mode before, none: no target
    AtomicWriteOptions options;
    mode_t expected;  // under umask 022
  };
  // By default the old mode does not matter: a 0755 target comes back as 0600. With keep_mode the
  // old mode wins over create_mode, which then serves only when there is no target yet. An exact
  // mode overrides the old one, here 0600 to 0755.
  const std::vector<Case> cases = {
      {"default, new: the user's own", std::nullopt, {}, 0600},
      {"default, replacing a readable executable", 0755, {}, 0600},
      {"shared creation", std::nullopt, {.create_mode = 0644}, 0644},
      {"kept: private file", 0600, {.keep_mode = true}, 0600},
      {"kept: executable", 0755, {.create_mode = 0644, .keep_mode = true}, 0755},
      {"kept, nothing to keep", std::nullopt, {.create_mode = 0644, .keep_mode = true}, 0644},
      {"exact, whatever the umask", 0600, {.exact_mode = 0755}, 0755},
      {"kept: read-only", 0444, {.keep_mode = true}, 0444},
  };
  // Fixed so the expected modes do not depend on the environment the tests run in; umask returns
  // the former value, which is put back after the loop.
  const mode_t saved = ::umask(022);
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path target = dir / "script.sh";
    if (c.existing) {
      // The mode is set by a separate chmod because the umask would cut bits from a mode given at
      // creation.
      std::ofstream(target) << "old";
      ::chmod(target.c_str(), *c.existing);
    }
    // Even the 0444 target is replaced: a rename needs write permission on the folder, not on the
    // file it replaces.
    ASSERT_TRUE(write_file_atomic(target, "new", c.options)) << c.name;
    EXPECT_EQ(read_file(target), "new") << c.name;
    EXPECT_EQ(mode_of(target), c.expected) << c.name << std::oct << ": " << mode_of(target);
  }
  ::umask(saved);
}

TEST(WriteFileAtomic, NewFoldersAndALeftoverTemporaryAreTheUsersOwn) {
  // Under this umask a folder made with default bits would be 0755, so the 0700 expected below can
  // only come from the writer asking for it.
  const mode_t saved = ::umask(022);
  TempDir dir;
  fs::create_directories(dir / "shared");
  ::chmod((dir / "shared").c_str(), 0755);
  // Three folders are missing, and each new level is checked, not just the innermost.
  ASSERT_TRUE(write_file_atomic(dir / "shared/a/b/c/state.json", "{}"));
  EXPECT_EQ(mode_of(dir / "shared"), 0755u) << "an existing folder keeps its bits";
  EXPECT_EQ(mode_of(dir / "shared/a"), 0700u);
  EXPECT_EQ(mode_of(dir / "shared/a/b"), 0700u);
  EXPECT_EQ(mode_of(dir / "shared/a/b/c"), 0700u);
  EXPECT_EQ(mode_of(dir / "shared/a/b/c/state.json"), 0600u);

  // A crash left a temporary file readable by everyone: it goes.
  const fs::path left = dir / "shared/a/b/c" / new_temp_name("state.json");
  std::ofstream(left) << "torn";
  ::chmod(left.c_str(), 0644);
  ASSERT_TRUE(write_file_atomic(dir / "shared/a/b/c/state.json", "{\"v\":2}"));
  // The new file did not take over the leftover's 0644.
  EXPECT_EQ(mode_of(dir / "shared/a/b/c/state.json"), 0600u);
  EXPECT_FALSE(fs::exists(left));

  // folder_mode replaces the private default for folders the write has to create.
  ASSERT_TRUE(write_file_atomic(dir / "work/x/a.py", "x", {.create_mode = 0644, .folder_mode = 0755}));
  EXPECT_EQ(mode_of(dir / "work/x"), 0755u);

  std::ofstream(dir / "plain") << "a file";
  // A folder cannot be made below a regular file, and the call reports that as a failure.
  EXPECT_FALSE(make_folders(dir / "plain/below"));
  ::umask(saved);
}

TEST(WriteFileAtomic, TemporaryFolderAndNoFolderCreation) {
  TempDir dir;
  // Neither work nor its .state folder exists yet; the write makes both.
  ASSERT_TRUE(write_file_atomic(dir / "work/a.py", "x", {.temp_folder = dir / "work/.state"}));
  EXPECT_EQ(read_file(dir / "work/a.py"), "x");
  EXPECT_EQ(names_in(dir / "work"), (std::vector<std::string>{".state", "a.py"}));
  // The temporary folder itself stays, but nothing used during the write is left in it.
  EXPECT_TRUE(fs::is_empty(dir / "work/.state"));

  // Without folder creation a missing parent is an error, and the refused write must not have made
  // the folder on the way.
  const Result<void> refused = write_file_atomic(dir / "missing/a.json", "x", {.create_folders = false});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(error_message(refused.error()).ends_with("No such file or directory (os error 2)"));
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

// A link planted at the lock's name, or at a name of a temporary's shape, is
// never written through: the lock's goes as an entry, the temporary is a
// new name of the writer's own, and the store is left a file of its own,
// not a second name of the outside file.
TEST(WriteFileAtomic, ALinkAtTheLockOrATemporarysNameIsNeverWrittenThrough) {
  struct Case {
    const char* name;
    const char* target;
    const char* planted;  // none: a temporary's name of the target's
    AtomicWriteOptions options;
    // Kept relative and apart from the options because the full path is known only once the case
    // has its own temporary folder.
    const char* temp_folder = nullptr;
  };
  const Case cases[] = {
      {"the lock, beside the target", "projects/links.json", "projects/links.json.lock", {}},
      {"the lock, kept mode", "eng/a.drafts.json", "eng/a.drafts.json.lock", {.keep_mode = true}},
      {"the lock, exact mode", "eng/run.sh", "eng/run.sh.lock", {.exact_mode = 0755}},
      {"the lock, in a temporary folder", "work/a.py", "work/.varnex/a.py.lock", {}, "work/.varnex"},
      {"a temporary's name", "projects/links.json", nullptr, {}},
  };
  for (const auto& c : cases) {
    for (const auto kind : testing_support::kPlantedLinks) {
      SCOPED_TRACE(std::string(c.name) + ", " + testing_support::planted_link_name(kind));
      TempDir dir;
      AtomicWriteOptions options = c.options;
      if (c.temp_folder) options.temp_folder = dir / c.temp_folder;
      // A row without a planted name gets a freshly generated temporary's name beside the target,
      // which has the right shape but is not the one the writer will pick.
      const fs::path planted =
          c.planted ? dir / c.planted : (dir / c.target).parent_path() / new_temp_name(fs::path(c.target).filename().string());
      // Set up before the write, so the link is already waiting when the writer reaches for its
      // names.
      const testing_support::OutsideFile outside(dir / "outside/victim", kind, planted);
      ASSERT_TRUE(write_file_atomic(dir / c.target, "{\"store\": 1}", options));
      outside.expect_untouched(dir / c.target, "{\"store\": 1}");
      // Only a link at the lock's name is required to be gone; for a temporary's name the test
      // asks nothing about the entry itself.
      if (c.planted) {
        // symlink_status does not follow links, so a link whose destination is missing would still
        // count as present.
        EXPECT_FALSE(fs::exists(fs::symlink_status(planted)));
      }
    }
  }
}

// Nothing but a name: a FIFO or a link to a folder at the lock's name is
// neither opened for its other end nor kept.
TEST(WriteFileAtomic, ALockThatIsNoFileIsRemovedAsAnEntry) {
  TempDir dir;
  // Opening a FIFO in the ordinary way waits for its other end, so a writer that did so would hang
  // here instead of failing.
  ASSERT_EQ(::mkfifo((dir / "state.json.lock").c_str(), 0600), 0);
  fs::create_directory(dir / "sub");
  fs::create_symlink(dir / "sub", dir / "other.json.lock");
  ASSERT_TRUE(write_file_atomic(dir / "state.json", "a"));
  ASSERT_TRUE(write_file_atomic(dir / "other.json", "b"));
  EXPECT_EQ(read_file(dir / "state.json"), "a");
  EXPECT_EQ(read_file(dir / "other.json"), "b");
  // Removing the link must not touch the folder it points to.
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(dir / "sub")));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"other.json", "state.json", "sub"}));
}

}  // namespace
}  // namespace varnex
