/*
 * Holds the count of modified tracked files against the count from git's own status, then checks
 * the comparison's limits, blob ids and odd files inside .git. The comparing tests share one path:
 * fill a Sandbox repository with back-dated files, commit, edit the worktree, then ask both sides
 * through our_modified_count and git_modified_count. Where a fixed number is expected as well, it
 * shows that the edits had the intended effect. The limit tests skip git and hand entries or index
 * bytes straight to the library.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>

#include "git_fixture.hpp"
#include "git_state/detail/index.hpp"
#include "git_state/git_state.hpp"
#include "index_bytes.hpp"
#include "records/json/json.hpp"
#include "util/digest.hpp"

namespace varnex {
namespace {

namespace fs = std::filesystem;
using git_fixture::Sandbox;
using git_fixture::set_mtime;
using git_fixture::write_file;
using git_state::detail::IndexEntry;
using git_state::detail::ObjectFormat;

// Tests add small offsets, such as kOld + 5, to make a file's time differ from the recorded one
// while it stays far in the past.
constexpr std::int64_t kOld = 1'600'000'000;  // back-dated: no entry is in the index's second

// Entries whose worktree letter is not "." in git's own porcelain status.
std::uint64_t git_modified_count(const Sandbox& box, const fs::path& repo, const std::string& subdir) {
  // -uno leaves out untracked files, and -z ends each record with a NUL and keeps paths unquoted.
  // --no-optional-locks matters most for the racy and smudged entries: a status that refreshed the
  // index would rewrite their sizes and the index's own time between two checks.
  std::vector<std::string> args{"--no-optional-locks", "status", "--porcelain=v2", "-z", "-uno"};
  if (!subdir.empty()) args.insert(args.end(), {"--", subdir});
  const auto parts = git_fixture::split_nul(box.git(repo, args));
  std::uint64_t count = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& p = parts[i];
    // Also drops an empty last part and keeps p[3] in range. In a record such as "1 .M ...", p[2]
    // is the staged letter and p[3] the worktree letter.
    if (p.size() < 4) continue;
    if (p[0] == '1' || p[0] == 'u') {
      if (p[3] != '.') ++count;
    } else if (p[0] == '2') {
      if (p[3] != '.') ++count;
      // With -z a rename record is followed by its old path as a part of its own. Left in, an old
      // path that begins with "1" or "u" could be taken for another record.
      ++i;  // the original path follows
    }
  }
  return count;
}

// Throws unless the files were really compared. When a comparison is given up, the reader still
// returns a GitRead, with the reason appended to dirtyBasis, so an exact match with kDirtyBasis is
// needed before trackedModified can be held against git's count.
std::uint64_t our_modified_count(const fs::path& folder) {
  const GitReading reading = git_state::read_git_state(fs::canonical(folder), {}, {});
  const auto* read = std::get_if<GitRead>(&reading);
  if (read == nullptr) throw std::runtime_error("not read: " + json::to_json_text(reading));
  if (read->dirtyBasis != git_state::kDirtyBasis) throw std::runtime_error("not compared: " + read->dirtyBasis);
  return read->trackedModified;
}

// Rewrites one entry's recorded size and the checksum, as git leaves a
// racily clean entry when it writes the index again.
void smudge(const fs::path& index_file, const std::string& path) {
  std::string bytes = git_fixture::read_file(index_file);
  // The NUL ends the name in the index, so a longer name that merely starts with this path does
  // not match.
  const std::size_t at = bytes.find(path + std::string(1, '\0'));
  if (at == std::string::npos) throw std::runtime_error("entry not found");
  const std::size_t entry = at - 62;  // version 2 entry without extended flags
  // The recorded size is four bytes at offset 36 of the entry. These offsets hold for version 2
  // only, so the index must be in that version before this is called.
  for (int i = 0; i < 4; ++i) bytes[entry + 36 + i] = '\0';
  // The last 20 bytes are the SHA-1 of everything before them. They are cut off before hashing,
  // and the new digest is appended in binary: the hex pair "e6" becomes the one byte 0xe6.
  bytes.resize(bytes.size() - 20);
  std::string digest;
  const std::string hex = sha1_hex(bytes);
  for (std::size_t i = 0; i < hex.size(); i += 2) digest.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  bytes += digest;
  write_file(index_file, bytes);
}

TEST(CompareTrackedFiles, CountsAgreeWithGitStatus) {
  // apply runs twice for each edit, on a committed file in sub/inner and on its twin in outside,
  // and gets the full path of the file.
  struct Edit {
    const char* name;
    std::function<void(const fs::path& file)> apply;
  };
  const std::string content = "line one\nline two\n";
  // The same size edit keeps the 18 bytes of the original, so the size cannot give it away. The
  // edit with the same content and a new time is the reverse: the time differs, and the content
  // must clear it.
  const std::vector<Edit> edits = {
      {"untouched", [](const fs::path&) {}},
      {"same content, new time", [&](const fs::path& f) { write_file(f, content); set_mtime(f, kOld + 500, 7); }},
      {"size change", [&](const fs::path& f) { write_file(f, content + "more"); set_mtime(f, kOld + 500); }},
      {"same size edit", [&](const fs::path& f) { write_file(f, "LINE ONE\nline two\n"); set_mtime(f, kOld + 500); }},
      {"deleted", [](const fs::path& f) { fs::remove(f); }},
      {"replaced by a folder", [](const fs::path& f) { fs::remove(f); fs::create_directory(f); }},
      {"replaced by a link", [&](const fs::path& f) {
         // The target holds the same content, so code that followed the link would find nothing
         // changed. The entry has to count because a link now stands where a regular file was
         // committed.
         write_file(f.string() + ".target", content);
         fs::remove(f);
         fs::create_symlink(f.filename().string() + ".target", f);
       }},
      {"replaced by a FIFO", [](const fs::path& f) { fs::remove(f); ::mkfifo(f.c_str(), 0644); }},
  };

  Sandbox box;
  const fs::path repo = box.init("r");
  for (std::size_t i = 0; i < edits.size(); ++i) {
    for (const char* dir : {"sub/inner", "outside"}) {
      const fs::path f = repo / dir / ("f" + std::to_string(i) + ".txt");
      write_file(f, content);
      set_mtime(f, kOld);
    }
  }
  write_file(repo / "sub" / "racy.txt", content);
  // Gets the same second that the index file is given further down, which makes this the one entry
  // whose time is not older than the index.
  set_mtime(repo / "sub" / "racy.txt", kOld + 1000, 250);
  write_file(repo / "sub" / "smudged.txt", content);
  set_mtime(repo / "sub" / "smudged.txt", kOld);
  box.git(repo, {"add", "."});
  box.git(repo, {"commit", "-q", "-m", "one"});
  // smudge relies on the fixed layout of version 2, so the version is forced here whatever git's
  // default is.
  box.git(repo, {"update-index", "--index-version", "2"});

  for (std::size_t i = 0; i < edits.size(); ++i) {
    edits[i].apply(repo / "sub" / "inner" / ("f" + std::to_string(i) + ".txt"));
    edits[i].apply(repo / "outside" / ("f" + std::to_string(i) + ".txt"));
  }
  // Edited within the second the index was written in, time kept: only the
  // content shows it.
  write_file(repo / "sub" / "racy.txt", "line one\nline 2wo\n");
  set_mtime(repo / "sub" / "racy.txt", kOld + 1000, 250);
  // Written again by git with its size smudged to 0, content unchanged.
  smudge(repo / ".git" / "index", "sub/smudged.txt");
  // Has to come after the last write to the index, since both git and smudge give the file a new
  // time. With 250 for racy.txt against 100 here, the file is the later of the two within that
  // second, so matching times prove nothing about its content.
  set_mtime(repo / ".git" / "index", kOld + 1000, 100);

  // An empty name stands for the whole repository. The edits give 6 in sub/inner and 6 in outside,
  // and racy.txt adds one to sub, so the four counts are 7, 6, 6 and 13.
  for (const std::string subdir : {"sub", "sub/inner", "outside", ""}) {
    const std::uint64_t git_count = git_modified_count(box, repo, subdir);
    EXPECT_EQ(our_modified_count(subdir.empty() ? repo : repo / subdir), git_count) << subdir;
  }
  // The cases themselves: 6 of the edits change the file, plus the racy one.
  EXPECT_EQ(our_modified_count(repo / "sub"), 7u);
}

// Only the entries under the project folder are kept from the index, in
// each of its versions (version 4 rebuilds every path from the one before).
TEST(CompareTrackedFiles, EachIndexVersionAgreesWithGitStatus) {
  const std::string content = "line one\nline two\n";
  for (const char* version : {"2", "3", "4"}) {
    Sandbox box;
    const fs::path repo = box.init("r");
    // Several names begin with the bytes "sub". A filter that compared the prefix without the
    // slash after it would take files from subway into the count for sub.
    for (const char* dir : {"a", "sub", "sub/inner", "sub\xc3\xa9", "subway", "z"}) {
      for (const char* name : {"same.txt", "touched.txt", "grown.txt", "edited.txt", "gone.txt", "\xc3\xa9.txt"}) {
        write_file(repo / dir / name, content);
        set_mtime(repo / dir / name, kOld);
      }
    }
    box.git(repo, {"add", "."});
    box.git(repo, {"commit", "-q", "-m", "one"});
    box.git(repo, {"update-index", "--index-version", version});
    for (const char* dir : {"sub", "sub/inner", "subway"}) {
      write_file(repo / dir / "touched.txt", content);
      set_mtime(repo / dir / "touched.txt", kOld + 5);
      // No time is set here, as the larger size is enough to show the change.
      write_file(repo / dir / "grown.txt", content + "more");
      write_file(repo / dir / "edited.txt", "LINE ONE\nline two\n");
      set_mtime(repo / dir / "edited.txt", kOld + 5);
      fs::remove(repo / dir / "gone.txt");
    }
    write_file(repo / "sub\xc3\xa9" / "\xc3\xa9.txt", "LINE ONE\nline two\n");
    set_mtime(repo / "sub\xc3\xa9" / "\xc3\xa9.txt", kOld + 5);
    // Folder a is never edited and should give 0 on both sides.
    for (const std::string subdir : {"sub", "sub/inner", "sub\xc3\xa9", "subway", "a", ""}) {
      EXPECT_EQ(our_modified_count(subdir.empty() ? repo : repo / subdir), git_modified_count(box, repo, subdir))
          << "version " << version << ", " << subdir;
    }
    // Grown, edited and gone count in sub and again in sub/inner, which makes 3 + 3 = 6. The
    // touched files keep their content and add nothing, and neither do the edits in subway.
    EXPECT_EQ(our_modified_count(repo / "sub"), 6u) << version;
  }
}

// A folder on the way to tracked files, changed after the commit: git
// counts every file behind one that is gone, no folder or a link as
// deleted, and the comparison opens each folder once for the entries that
// follow it.
TEST(CompareTrackedFiles, FoldersOnTheWayAgreeWithGitStatus) {
  // Gives d0/d1/d2/d0/... 60 levels deep. Each level takes three characters, so deep.substr(0, 9)
  // below is d0/d1/d2/, a folder on the same path.
  std::string deep;
  for (int i = 0; i < 60; ++i) deep += "d" + std::to_string(i % 3) + "/";
  // Moves the folder out of the tree, files and times kept, and leaves a
  // link to it in its place.
  const auto behind_link = [](const fs::path& folder, const fs::path& elsewhere) {
    // A rename keeps the files as they were, so when reached through the link they would look
    // unmodified. The link on the way is the one thing that makes them count.
    fs::rename(folder, elsewhere);
    fs::create_symlink(elsewhere, folder);
  };
  const auto same_size_edit = [](const fs::path& f) {
    // Five bytes, like the committed "line\n", so the size stays equal and the content has to be
    // read.
    write_file(f, "LINE\n");
    set_mtime(f, kOld + 9);
  };
  struct Case {
    const char* name;
    std::vector<std::string> files;  // below sub/, each "line\n" at kOld
    // Receives the project folder and a free path outside the repository to move things to.
    std::function<void(const fs::path& sub, const fs::path& elsewhere)> edit;
    std::uint64_t modified;
  };
  // Files are listed in index order, which goes by bytes: '.' sorts before '/' and '/' before '0',
  // hence a.txt, a/f, a0/g. That places entries with similar names on both sides of a folder,
  // where a folder kept open for too long or matched by its first letters would give wrong counts.
  const std::vector<Case> cases = {
      {"folder replaced by a link to it", {"a/f1", "a/f2", "b/g"},
       [&](const fs::path& sub, const fs::path& elsewhere) { behind_link(sub / "a", elsewhere); }, 2},
      {"folder between two entries replaced by a link", {"a/f", "b/g", "b/h", "c/i"},
       [&](const fs::path& sub, const fs::path& elsewhere) { behind_link(sub / "b", elsewhere); }, 2},
      {"folder above folders replaced by a link", {"a/x/f", "a/y/g", "b/h"},
       [&](const fs::path& sub, const fs::path& elsewhere) { behind_link(sub / "a", elsewhere); }, 2},
      {"folder replaced by a file", {"a/f", "b/g", "c/h"},
       [](const fs::path& sub, const fs::path&) { fs::remove_all(sub / "b"); write_file(sub / "b", "line\n"); }, 1},
      {"folder removed", {"a/f", "b/c/g", "b/h", "i"},
       [](const fs::path& sub, const fs::path&) { fs::remove_all(sub / "b"); }, 2},
      {"names that begin with the folder's name", {"a.txt", "a/f", "a0/g", "a0/h/i", "ab"},
       [&](const fs::path& sub, const fs::path&) { same_size_edit(sub / "a0/g"); same_size_edit(sub / "ab"); }, 2},
      {"a deep path, then back to the top", {"a", deep + "f", deep + "g", deep.substr(0, 9) + "h", "z"},
       [&](const fs::path& sub, const fs::path&) {
         // The entries go down 60 levels, come back up to the third for h and then to the top for
         // z. One edit at each of these depths shows that files are looked up in the right folder
         // after every step back.
         same_size_edit(sub / (deep + "g"));
         same_size_edit(sub / (deep.substr(0, 9) + "h"));
         same_size_edit(sub / "z");
       }, 3},
  };
  Sandbox box;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const fs::path repo = box.init("r" + std::to_string(i));
    for (const std::string& file : c.files) {
      write_file(repo / "sub" / file, "line\n");
      set_mtime(repo / "sub" / file, kOld);
    }
    box.git(repo, {"add", "."});
    box.git(repo, {"commit", "-q", "-m", "one"});
    // The sandbox is shared by the cases, so the number keeps each moved folder at a path of its
    // own.
    c.edit(repo / "sub", box / ("elsewhere" + std::to_string(i)));
    EXPECT_EQ(our_modified_count(repo / "sub"), git_modified_count(box, repo, "sub")) << c.name;
    EXPECT_EQ(our_modified_count(repo), git_modified_count(box, repo, "")) << c.name;
    EXPECT_EQ(our_modified_count(repo / "sub"), c.modified) << c.name;
  }
}

TEST(CompareTrackedFiles, LineEndingsWithAutocrlf) {
  Sandbox box;
  const fs::path repo = box.init("r");
  // Must be set before the add, so that git stores the text with LF endings while the worktree
  // files keep CRLF.
  box.git(repo, {"config", "core.autocrlf", "true"});
  for (const char* name : {"same.txt", "grown.txt", "edited.txt"}) {
    write_file(repo / name, "one\r\ntwo\r\n");
    set_mtime(repo / name, kOld);
  }
  box.git(repo, {"add", "."});
  box.git(repo, {"commit", "-q", "-m", "one"});
  // The same 10 bytes with a new time. Their hash matches the stored blob only after CRLF is
  // turned into LF, so hashing the raw bytes would wrongly count this file.
  write_file(repo / "same.txt", "one\r\ntwo\r\n");
  set_mtime(repo / "same.txt", kOld + 5);
  write_file(repo / "grown.txt", "one\r\ntwo\r\nthree\r\n");
  set_mtime(repo / "grown.txt", kOld + 5);
  write_file(repo / "edited.txt", "ONE\r\ntwo\r\n");
  set_mtime(repo / "edited.txt", kOld + 5);
  EXPECT_EQ(our_modified_count(repo), git_modified_count(box, repo, ""));
  // grown.txt and edited.txt. The latter is still 10 bytes long, so only its converted content
  // tells it apart.
  EXPECT_EQ(our_modified_count(repo), 2u);
}

// Entries made by hand for the limits, with files where the case needs them.
IndexEntry regular(std::string path, std::uint32_t size, std::string oid = std::string(40, '0')) {
  // Stage and flags are left at their defaults; tests that need others set them on the returned
  // entry.
  IndexEntry e;
  e.path = std::move(path);
  e.mode = 0100644;
  e.size = size;
  e.object_id = std::move(oid);
  return e;
}

TEST(CompareTrackedFiles, Limits) {
  Sandbox box;
  const fs::path top = box / "top";
  fs::create_directories(top);
  // Calls the comparison directly, without an index file, and returns either a count or an error
  // text. Both forms are checked with EXPECT_EQ below.
  auto run = [&](const std::vector<IndexEntry>& entries, std::string_view subdir) {
    return git_state::detail::compare_tracked_files({top, entries, subdir, ObjectFormat::Sha1, false, 0});
  };

  // Links are candidates too, but never opened.
  std::vector<IndexEntry> many;
  // No files are made for these entries. They are there to fill the limit of 20,000 and should add
  // nothing to the count.
  for (int i = 0; i < 20'000; ++i) {
    IndexEntry e = regular("p/" + std::to_string(i), 1);
    e.mode = 0120000;
    many.push_back(e);
  }
  // Would be number 20,001 if entries outside the prefix were counted towards the limit.
  many.push_back(regular("q/elsewhere", 1));
  EXPECT_EQ(run(many, "p"), std::uint64_t{0}) << "20,000 candidates, one more outside the prefix";
  // Now 20,001 entries lie under p, and the result is an error rather than a count of the first
  // 20,000.
  many.push_back(regular("p/one-more", 1));
  EXPECT_EQ(run(many, "p"), std::unexpected(std::string("too many tracked files to compare")));
  EXPECT_EQ(run(many, "p/1"), std::uint64_t{0}) << "the prefix is a folder: p/10 is not under p/1";

  // The hashing budget: exactly 64 MiB is hashed, one byte more stops.
  const std::uint64_t budget = git_state::detail::kCompareMaxHashedBytes;
  for (const char* name : {"big", "one", "two"}) {
    const fs::path f = top / name;
    write_file(f, "");
  }
  // Grows the empty file without writing its content from here; the added bytes read as zeros.
  fs::resize_file(top / "big", budget - 1);
  write_file(top / "one", "x");
  write_file(top / "two", "y");
  // Sizes match, times do not: each file is hashed.
  const std::vector<IndexEntry> fits{regular("big", static_cast<std::uint32_t>(budget - 1)), regular("one", 1)};
  // Budget - 1 bytes plus 1 byte is exactly the budget, so both files are hashed, and both count
  // as modified.
  EXPECT_EQ(run(fits, ""), std::uint64_t{2});
  const std::vector<IndexEntry> over{regular("big", static_cast<std::uint32_t>(budget - 1)), regular("one", 1),
                                     regular("two", 1)};
  // The third file brings the sum to budget + 1. The whole comparison fails then, and the count
  // reached so far is not returned.
  EXPECT_EQ(run(over, ""), std::unexpected(std::string("too many bytes to hash")));

  // An entry path that could leave the tree stops the comparison.
  EXPECT_EQ(run({regular("../escape", 1)}, ""),
            std::unexpected(std::string("index contains a path that is not safe to read")));
  // Conflict sides count each; submodules, assume-valid and skip-worktree are passed over.
  IndexEntry side = regular("c", 1);
  side.stage = 1;
  IndexEntry sub = regular("m", 1);
  sub.mode = 0160000;
  // Neither this file nor gone-skipped exists under top, so a comparison that looked for them
  // would count them as missing and go above 3.
  IndexEntry valid = regular("gone-valid", 1);
  valid.assume_valid = true;
  IndexEntry skipped = regular("gone-skipped", 1);
  skipped.skip_worktree = true;
  std::vector<IndexEntry> mixed{side, side, side, sub, valid, skipped};
  // The three copies of c become stages 1, 2 and 3 of one conflicted path, and each adds one to
  // the expected 3.
  mixed[1].stage = 2;
  mixed[2].stage = 3;
  EXPECT_EQ(run(mixed, ""), std::uint64_t{3});
}

TEST(GitObjectId, StandardBlobIds) {
  EXPECT_EQ(git_state::detail::git_object_id("", ObjectFormat::Sha1), "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391");
  EXPECT_EQ(git_state::detail::git_object_id("", ObjectFormat::Sha256),
            "473a0f4c3be8a93681a267e3b1e9a7dcda1185436fe141f7749120a303721813");
  Sandbox box;
  // The CRLF ending shows that the id is taken over the bytes as given. --no-filters keeps git
  // from converting them before it hashes.
  write_file(box / "f", "hello\r\n");
  EXPECT_EQ(git_state::detail::git_object_id("hello\r\n", ObjectFormat::Sha1),
            git_fixture::trim(box.git(box.root(), {"hash-object", "--no-filters", (box / "f").string()})));
}

// Files that could block or never end are not read; what stands in the
// index's place is named for what it is, not reported missing.
TEST(ReadGitState, DevicesAndFifosDoNotHang) {
  struct Case {
    const char* name;
    std::function<void(const Sandbox&, const fs::path& repo)> make;
    // "HEAD" is a marker for the case with an unreadable HEAD, which the loop checks on its own;
    // other texts are matched word for word.
    std::string reason;  // empty: compared
  };
  const std::vector<Case> cases = {
      {"index linked to a character device",
       [](const Sandbox&, const fs::path& repo) {
         fs::remove(repo / ".git" / "index");
         fs::create_symlink("/dev/zero", repo / ".git" / "index");
       },
       "the index file is a symbolic link to a device, not to a regular file"},
      {"index is a FIFO",
       [](const Sandbox&, const fs::path& repo) {
         fs::remove(repo / ".git" / "index");
         ::mkfifo((repo / ".git" / "index").c_str(), 0644);
       },
       "the index file is a FIFO, not a regular file"},
      {"index linked to a FIFO",
       [](const Sandbox&, const fs::path& repo) {
         // The real index is moved aside, and the relative link below resolves inside .git.
         fs::rename(repo / ".git" / "index", repo / ".git" / "index.kept");
         ::mkfifo((repo / ".git" / "pipe").c_str(), 0644);
         fs::create_symlink("pipe", repo / ".git" / "index");
       },
       "the index file is a symbolic link to a FIFO, not to a regular file"},
      {"index is a folder",
       [](const Sandbox&, const fs::path& repo) {
         fs::remove(repo / ".git" / "index");
         fs::create_directory(repo / ".git" / "index");
       },
       "the index file is a folder, not a regular file"},
      {"index linked to nothing",
       [](const Sandbox&, const fs::path& repo) {
         fs::remove(repo / ".git" / "index");
         fs::create_symlink("gone", repo / ".git" / "index");
       },
       "the index file is a symbolic link to nothing"},
      // Links are followed: one to git's own index is read as the index.
      {"index linked to a regular index",
       [](const Sandbox&, const fs::path& repo) {
         fs::rename(repo / ".git" / "index", repo / ".git" / "index.kept");
         fs::create_symlink("index.kept", repo / ".git" / "index");
       },
       ""},
      {"index missing",
       [](const Sandbox&, const fs::path& repo) { fs::remove(repo / ".git" / "index"); },
       "the index file is missing"},
      {"config is a FIFO",
       [](const Sandbox&, const fs::path& repo) {
         // Opening a FIFO for reading normally waits for a writer. Here the reader is expected to
         // go on without the config and still compare the files.
         fs::remove(repo / ".git" / "config");
         ::mkfifo((repo / ".git" / "config").c_str(), 0644);
       },
       ""},
      {"HEAD is a FIFO",
       [](const Sandbox&, const fs::path& repo) {
         fs::remove(repo / ".git" / "HEAD");
         ::mkfifo((repo / ".git" / "HEAD").c_str(), 0644);
       },
       "HEAD"},
  };
  for (const Case& c : cases) {
    Sandbox box;
    const fs::path repo = box.init("r");
    write_file(repo / "a.txt", "a\n");
    box.git(repo, {"add", "."});
    box.git(repo, {"commit", "-q", "-m", "one"});
    // Comes after the commit, because git itself needs a working index, config and HEAD for that.
    c.make(box, repo);
    auto done = std::async(std::launch::async, [&] { return git_state::read_git_state(repo, {"a.txt"}, {}); });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready) << c.name << " hangs";
    const GitReading reading = done.get();
    // Without HEAD there is no reading at all, only GitUnsupported. An unusable index is milder:
    // the result is still a GitRead, with the reason added to dirtyBasis.
    if (c.reason == "HEAD") {
      EXPECT_EQ(reading, GitReading(GitUnsupported{"head_unreadable", "HEAD is a FIFO, not a regular file"}))
          << c.name;
      continue;
    }
    const auto* read = std::get_if<GitRead>(&reading);
    ASSERT_NE(read, nullptr) << c.name << ": " << json::to_json_text(reading);
    if (c.reason.empty()) {
      EXPECT_EQ(read->dirtyBasis, git_state::kDirtyBasis) << c.name;
    } else {
      EXPECT_EQ(read->dirtyBasis, std::string(git_state::kDirtyBasis) + " Not compared: " + c.reason + ".") << c.name;
    }
  }
}

// The index size limit is inclusive; the file is parsed at exactly 256 MiB.
TEST(ReadGitState, IndexSizeLimit) {
  Sandbox box;
  const fs::path repo = box.init("r");
  const fs::path index = repo / ".git" / "index";
  // A version 2 header that announces no entries. The repository has no commit, so the index
  // written here is the first one it gets.
  write_file(index, index_bytes::header(2, 0));
  fs::resize_file(index, git_state::kIndexMaxBytes);
  // Zero bytes after the header read as empty extensions: an empty index.
  GitReading reading = git_state::read_git_state(repo, {"x"}, {});
  ASSERT_TRUE(std::holds_alternative<GitRead>(reading));
  EXPECT_EQ(std::get<GitRead>(reading).dirtyBasis, git_state::kDirtyBasis);
  // The index is empty, so the one path passed in, x, is not tracked and is counted here.
  EXPECT_EQ(std::get<GitRead>(reading).untrackedIncluded, 1u);

  // One byte above the limit gives up the comparison but not the reading, which stays a GitRead
  // and names the reason.
  fs::resize_file(index, git_state::kIndexMaxBytes + 1);
  reading = git_state::read_git_state(repo, {"x"}, {});
  ASSERT_TRUE(std::holds_alternative<GitRead>(reading));
  EXPECT_EQ(std::get<GitRead>(reading).dirtyBasis,
            std::string(git_state::kDirtyBasis) + " Not compared: the index is too large.");
}

}  // namespace
}  // namespace varnex
