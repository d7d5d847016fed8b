// The starter archive, built byte by byte, against the extraction: every
// refusal leaves the task folder exactly as it was, and what passes becomes
// a project folder holding exactly the starter's files.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "task/standard/standard.hpp"
#include "support/outside_folder.hpp"
#include "support/temp_dir.hpp"
#include "support/umask.hpp"
#include "support/unprivileged.hpp"
#include "util/sha256.hpp"
#include "zip/detail/format.hpp"
#include "zip/zip_support.hpp"

namespace varnex::task::standard {
namespace {

namespace fs = std::filesystem;
using zip::testing::build_zip;
using zip::testing::crc_of;
using zip::testing::entry_of;
using zip::testing::RawEntry;

// A symbolic link's type bits (0120000) with mode 0777. A ZIP entry made on Unix keeps its mode in
// the upper 16 bits of the external attributes, hence the shift by 16 wherever this is used.
constexpr std::uint32_t kLinkMode = 0120777U;
// The limits tested below are 4 of these for one file (4,194,304 bytes) and 50 for the whole
// starter (52,428,800 bytes).
constexpr std::uint64_t kMiB = 1'048'576;

using Snapshot = testing_support::TreeSnapshot;
using testing_support::snapshot_tree;

RawEntry stored(const std::string& name, const std::string& data) { return entry_of(name, data, zip::kMethodStored); }

// It is the slash at the end of the name that makes an entry a folder, so callers have to pass
// one, as in "r/src/".
RawEntry folder(const std::string& name) { return stored(name, ""); }

// A file entry that declares `declared` bytes; its data is zeros, deflated.
RawEntry zeros(const std::string& name, std::uint64_t declared) {
  // Deflate shrinks zeros to a tiny fraction, so the archive stays small and a size refusal has to
  // come from the expanded size, not from the length of the download.
  return entry_of(name, std::string(declared, '\0'), zip::kMethodDeflate);
}

// Builds the Unicode path extra field: id, length, version 1, the CRC of the name in the header,
// then the UTF-8 name. The CRC ties the field to that header name, so a reader can ignore a field
// left over from a rename. The 5 counts the version byte and the four CRC bytes: for the 16 bytes
// of "r/новый.txt" the length is 21.
std::string unicode_path_field(const std::string& raw, const std::string& name) {
  std::string field;
  zip::detail::put16(field, zip::detail::kExtraUnicodePath);
  zip::detail::put16(field, static_cast<std::uint32_t>(5 + name.size()));
  field.push_back(1);
  zip::detail::put32(field, crc_of(raw));
  return field + name;
}

// Tests of an archive's contents go through run(), which passes the archive's true hash so that
// the hash check does not get in the way. Tests that vary the hash, the task folder or the step
// hook call extract_starter themselves.
class Extract : public ::testing::Test {
 protected:
  Extract() {
    // Something beside the project folder that no run may touch.
    zip::testing::write_file(task / "notes.txt", "mine");
  }

  Result<std::vector<records::StarterFile>> run(const std::string& archive, std::string_view root = "r") {
    return extract_starter(archive, sha256_hex(archive), root, task);
  }

  // Has to stay above task, whose initializer uses it: members are initialized in the order they
  // are declared.
  testing_support::TempDir temp;
  fs::path task = temp / "engineering-0b5e1c1e";
};

// One refused archive. The archive is a function, so the large ones are built for their own turn
// of the loop and freed after it. The last two fields default to the true hash and the root "r",
// so most rows give just the first three.
struct Refusal {
  const char* label;
  std::function<std::string()> archive;
  std::string message;  // after "assignment integrity check failed: "
  std::function<std::string(const std::string&)> hash = [](const std::string& a) { return sha256_hex(a); };
  std::string root = "r";
};

std::string one_good_file() { return build_zip({stored("r/a.txt", "a")}); }

// Numbered names keep the entries distinct, so the duplicate check cannot be what refuses them.
std::vector<RawEntry> many(std::size_t count, std::uint16_t flags) {
  std::vector<RawEntry> entries;
  for (std::size_t i = 0; i < count; ++i) {
    RawEntry e = stored("r/f" + std::to_string(i), "x");
    e.flags = flags;
    entries.push_back(e);
  }
  return entries;
}

TEST_F(Extract, EachRefusalLeavesTheTaskFolderAsItWas) {
  const std::string kHash =
      "the downloaded starter does not match the hash the platform sent; nothing was written. Try the download again";
  const std::string kLarge = "the starter is larger than expected";
  auto link_entry = [](const std::string& name) {
    RawEntry e = stored(name, "../../outside");
    // The upper byte, 3, says the entry was made on Unix, which is what gives the mode bits below
    // their meaning. The lower byte, 0x14, is ZIP version 2.0.
    e.made_by = 0x0314;
    e.external = kLinkMode << 16;
    return e;
  };
  auto encrypted = [] {
    RawEntry e = stored("r/a.txt", "a");
    // Bit 0 of the flags marks an entry as encrypted. The data is left plain, since the flag alone
    // must lead to the refusal.
    e.flags = 1;
    return e;
  };
  // Changes the declared size but not the five bytes of data: -1 declares 4, so the data runs
  // over, and +1 declares 6, so it falls short.
  auto resized = [](std::int64_t by) {
    RawEntry e = stored("r/a.txt", "hello");
    e.declared = static_cast<std::uint64_t>(5 + by);
    return e;
  };
  // Twelve files of 4 MiB and one more that takes the sum one byte past 50 MiB.
  auto past_total = [] {
    std::vector<RawEntry> entries;
    for (int i = 0; i < 12; ++i) entries.push_back(zeros("r/big" + std::to_string(i), 4 * kMiB));
    // Twelve files of 4 MiB make 50,331,648 bytes, which leaves 2,097,153 for this one. That is
    // well below the limit for one file, so it must be the sum that refuses the archive.
    entries.push_back(zeros("r/last", kMaxStarterBytes - 12 * 4 * kMiB + 1));
    return build_zip(entries);
  };
  // Some rows break two rules at once and so fix the order of the checks. With 2,001 encrypted
  // entries the count is reported, not the encryption; a path that is both too long and holds a
  // control character is unsafe, not too long. "r/" plus 320 letters makes 322 bytes, one past the
  // limit, and the message shows the first 200 of them. The ".." row has to spell out
  // Refusal{}.hash because root comes after it.
  const Refusal cases[] = {
      {"wrong hash", one_good_file, kHash, [](const std::string&) { return std::string(64, '0'); }},
      {"empty hash", one_good_file, kHash, [](const std::string&) { return std::string(); }},
      {"63-character hash", one_good_file, kHash, [](const std::string& a) { return sha256_hex(a).substr(1); }},
      {"root ..", one_good_file, "the starter folder name is not valid", Refusal{}.hash, ".."},
      {"cut end record", [] { std::string z = one_good_file(); return z.substr(0, z.size() - 5); },
       "the starter download is not a readable ZIP"},
      {"2,001 encrypted entries", [] { return build_zip(many(2001, 1)); }, "the starter has too many entries"},
      {"encrypted entry", [&] { return build_zip({encrypted()}); }, "a starter entry could not be read"},
      {"method 99", [] { RawEntry e = stored("r/a.txt", "a"); e.method = 99; return build_zip({e}); },
       "a starter entry could not be read"},
      {"unix link", [&] { return build_zip({link_entry("r/link")}); }, "the starter contains a link, which is not allowed"},
      {"unix link named as a folder", [&] { return build_zip({link_entry("r/x/")}); },
       "the starter contains a link, which is not allowed"},
      {"colon", [] { return build_zip({stored("r/a:b", "a")}); }, "the starter contains an unsafe path"},
      {"dot dot", [] { return build_zip({stored("r/../x", "a")}); }, "the starter contains an unsafe path"},
      {"backslash", [] { return build_zip({stored("r/a\\b", "a")}); }, "the starter contains an unsafe path"},
      {"a path of 322 bytes", [] { return build_zip({stored("r/" + std::string(320, 'p'), "a")}); },
       "r/" + std::string(198, 'p') + "\u2026 (322 bytes in all) is too long: a path in the task is at most 321 bytes"},
      {"a path of 322 bytes with a control character",
       [] { return build_zip({stored("r/\x01" + std::string(319, 'p'), "a")}); },
       "the starter contains an unsafe path"},
      {"top-level file", [] { return build_zip({stored("README.md", "a")}); },
       "the starter contains a file outside its project folder"},
      {"another folder", [] { return build_zip({stored("other/a", "a")}); },
       "the starter contains a file outside its project folder"},
      {"root in another case", [] { return build_zip({stored("R/a", "a")}); },
       "the starter contains a file outside its project folder"},
      {"names equal but for case", [] { return build_zip({stored("r/a.txt", "a"), stored("r/A.TXT", "b")}); },
       "the starter contains a duplicate file name"},
      {"one file past 4 MiB", [] { return build_zip({zeros("r/big", 4 * kMiB + 1)}); }, kLarge},
      {"sum past 50 MiB", past_total, kLarge},
      {"bad CRC", [] { RawEntry e = stored("r/a.txt", "hello"); e.crc ^= 1; return build_zip({e}); },
       "a starter file could not be decompressed"},
      {"one byte longer than declared", [&] { return build_zip({resized(-1)}); },
       "a starter file does not match its recorded size"},
      {"one byte shorter than declared", [&] { return build_zip({resized(+1)}); },
       "a starter file does not match its recorded size"},
      {"no entries", [] { return build_zip({}); }, "the starter is empty"},
      {"folders only", [] { return build_zip({folder("r/"), folder("r/src/")}); }, "the starter is empty"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.label);
    // Taken over the whole temporary folder, not just the task folder, so a file written beside
    // the task would show up too.
    const Snapshot before = snapshot_tree(temp.path());
    const std::string archive = c.archive();
    const auto result = extract_starter(archive, c.hash(archive), c.root, task);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), ErrorKind::Integrity);
    EXPECT_EQ(error_message(result.error()), "assignment integrity check failed: " + c.message);
    EXPECT_EQ(snapshot_tree(temp.path()), before);
  }
}

// Two things can be in the way: a folder with something in it, and a plain file where the folder
// should go. Both get the same refusal and both stay.
TEST_F(Extract, AProjectFolderThatHoldsAnythingIsLeftUntouched) {
  const std::vector<std::function<void()>> setups = {
      [&] { zip::testing::write_file(task / "r" / "mine.txt", "keep"); },
      [&] { zip::testing::write_file(task / "r", "a file where the folder goes"); },
  };
  for (const auto& setup : setups) {
    // Clears the previous setup, as the second one puts a file at the path where the first made a
    // folder.
    fs::remove_all(task / "r");
    setup();
    const Snapshot before = snapshot_tree(temp.path());
    const auto result = run(one_good_file());
    ASSERT_FALSE(result);
    EXPECT_EQ(error_message(result.error()),
              "io error: a project folder for this task already exists; it was left untouched");
    EXPECT_EQ(snapshot_tree(temp.path()), before);
  }
}

TEST_F(Extract, EveryMethodTheReaderDecodesExtracts) {
  // 315 bytes, mostly one repeated letter, so the compressing methods have something to shrink.
  const std::string text = "print('hello')\n" + std::string(300, 'x');
  std::vector<RawEntry> entries;
  for (const std::uint16_t method : {zip::kMethodStored, zip::kMethodDeflate, zip::kMethodBzip2, zip::kMethodLzma,
                                     zip::kMethodZstd, zip::kMethodXz}) {
    // The method number in the name keeps the six names apart and shows in a failure message which
    // decoder went wrong.
    entries.push_back(entry_of("r/m" + std::to_string(method) + ".py", text, method));
  }
  const auto files = run(build_zip(entries));
  ASSERT_TRUE(files) << error_message(files.error());
  ASSERT_EQ(files->size(), 6u);
  // Files are looked up by the returned path and not by position, because byte order differs from
  // the order of the methods: "m12.py" sorts before "m8.py".
  for (const auto& file : *files) {
    EXPECT_EQ(zip::testing::read_file(task / "r" / file.path), text) << file.path;
    EXPECT_EQ(file.sha256, sha256_hex(text));
    EXPECT_EQ(file.bytes, text.size());
  }
  EXPECT_FALSE(fs::exists(task / ".r.partial"));
}

TEST_F(Extract, NamesLimitsAndLeftoversThatPass) {
  struct Case {
    const char* label;
    std::function<std::vector<RawEntry>()> entries;
    std::vector<std::string> paths;  // expected, in the returned order
    std::map<std::string, mode_t> modes = {};  // of files written, under umask 022
  };
  auto host0_with_link_bits = [] {
    RawEntry e = stored("r/dos.txt", "d");
    // The upper byte is 0, the MS-DOS host, so the upper attribute bits are not a Unix mode. The
    // same bits that make a Unix entry a refused link are ignored here, and a plain file comes
    // out.
    e.made_by = 0x0014;
    e.external = kLinkMode << 16;
    return std::vector<RawEntry>{e};
  };
  // Byte 0x82 is é in code page 437, and the name has to reach the disk as UTF-8.
  auto cp437 = [] { return std::vector<RawEntry>{stored("r/caf\x82.txt", "c")}; };
  const auto made_with = [](const std::string& name, std::uint16_t made_by, std::uint32_t external) {
    RawEntry e = stored(name, "#!/bin/sh\n");
    e.made_by = made_by;
    e.external = external;
    return e;
  };
  // Two modes can come out: 0755 for a Unix entry with the owner's execute bit, 0644 for the rest.
  // So 06775 loses its set-id and group-write bits and becomes 0755, 0700 without a file type also
  // becomes 0755, 0071 becomes 0644 since just group and others may execute, and dos.bat gets 0644
  // despite its 0755.
  auto unix_modes = [&] {
    return std::vector<RawEntry>{
        made_with("r/gradlew", 0x0314, 0100755U << 16), made_with("r/run.sh", 0x0314, 0106775U << 16),
        made_with("r/no-type", 0x0314, 0000700U << 16), made_with("r/data.txt", 0x0314, 0100666U << 16),
        made_with("r/group-x", 0x0314, 0100071U << 16), made_with("r/dos.bat", 0x0014, 0100755U << 16 | 0x20),
    };
  };
  auto unicode = [] {
    RawEntry e = stored("r/old.txt", "u");
    // The header still says old.txt. The name in the extra field wins because its CRC matches that
    // header name.
    e.central_extra = unicode_path_field("r/old.txt", "r/новый.txt");
    return std::vector<RawEntry>{e};
  };
  // Two folders and 1,998 files make exactly 2,000 entries, one fewer than the refused count. The
  // folders do not appear in the returned list. Numbering from 1000 keeps four digits throughout,
  // so byte order equals number order.
  auto two_thousand = [] {
    std::vector<RawEntry> entries = {folder("r/"), folder("r/d/")};
    for (int i = 0; i < 1998; ++i) entries.push_back(stored("r/d/f" + std::to_string(1000 + i), "x"));
    return entries;
  };
  // Cuts the total into files of at most 4 MiB, so the limit for one file is not passed: 50 MiB
  // becomes twelve files of 4 MiB and one of 2 MiB, named z10 to z22.
  auto exactly = [](std::uint64_t total) {
    std::vector<RawEntry> entries;
    std::uint64_t left = total;
    for (int i = 0; left > 0; ++i) {
      const std::uint64_t size = std::min<std::uint64_t>(left, 4 * kMiB);
      entries.push_back(zeros("r/z" + std::to_string(10 + i), size));
      left -= size;
    }
    return entries;
  };
  std::vector<std::string> thousand_paths;
  for (int i = 0; i < 1998; ++i) thousand_paths.push_back("d/f" + std::to_string(1000 + i));
  std::vector<std::string> total_paths;
  for (int i = 0; i < 13; ++i) total_paths.push_back("z" + std::to_string(10 + i));
  // The paths are compared in order. In the last row byte order puts capitals first, so Z.txt
  // comes before a.txt, whatever the order in the archive.
  const Case cases[] = {
      {"code page 437 name", cp437, {"café.txt"}},
      {"unicode path field", unicode, {"новый.txt"}},
      {"MS-DOS entry with the link bits", host0_with_link_bits, {"dos.txt"}},
      // The owner's execute bit of a Unix entry is kept; set-id bits, write
      // for others and any other host's bits are not.
      {"Unix modes", unix_modes, {"data.txt", "dos.bat", "gradlew", "group-x", "no-type", "run.sh"},
       {{"data.txt", 0644}, {"dos.bat", 0644}, {"gradlew", 0755}, {"group-x", 0644}, {"no-type", 0755},
        {"run.sh", 0755}}},
      {"2,000 entries", two_thousand, thousand_paths},
      {"one file of 4 MiB", [&] { return exactly(4 * kMiB); }, {"z10"}},
      {"exactly 50 MiB in all", [&] { return exactly(kMaxStarterBytes); }, total_paths},
      {"sorted by bytes", [] { return std::vector<RawEntry>{stored("r/src/app.py", "s"), stored("r/a.txt", "a"),
                                                            stored("r/README.md", "m"), stored("r/Z.txt", "z")}; },
       {"README.md", "Z.txt", "a.txt", "src/app.py"}},
  };
  // The expected 0644 and 0755 hold for this umask, so it is set here and not taken from whoever
  // runs the tests.
  const testing_support::Umask usual(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The previous row's project folder has files in it, and the extraction would refuse to
    // replace it.
    fs::remove_all(task / "r");
    const auto files = run(build_zip(c.entries()));
    ASSERT_TRUE(files) << error_message(files.error());
    std::vector<std::string> paths;
    for (const auto& file : *files) paths.push_back(file.path);
    EXPECT_EQ(paths, c.paths);
    // The list above is what the extraction reports; this counts what is on disk, so a file
    // written but not reported is caught.
    EXPECT_EQ(zip::testing::files_below(task / "r").size(), c.paths.size());
    for (const auto& path : c.paths) {
      EXPECT_EQ(testing_support::mode_of(task / "r" / path), c.modes.contains(path) ? c.modes.at(path) : 0644u) << path;
    }
  }
}

TEST_F(Extract, AnEmptyProjectFolderIsReplaced) {
  // An empty folder holds nothing of the user's to lose, so it does not bring the "already exists"
  // refusal.
  fs::create_directories(task / "r");
  const auto files = run(one_good_file());
  ASSERT_TRUE(files) << error_message(files.error());
  EXPECT_EQ(zip::testing::files_below(task / "r"), (zip::testing::Files{{"a.txt", "a"}}));
}

TEST_F(Extract, ALeftoverWorkingFolderGoesWithoutFollowingItsLinks) {
  const fs::path outside = temp / "outside";
  zip::testing::write_file(outside / "precious.txt", "keep me");
  fs::create_directories(task / ".r.partial");
  zip::testing::write_file(task / ".r.partial" / "stale.txt", "old run");
  // Clearing the leftover has to remove this link as a link. Following it would delete
  // precious.txt, which lies outside the task folder.
  fs::create_directory_symlink(outside, task / ".r.partial" / "out");

  const auto files = run(one_good_file());
  ASSERT_TRUE(files) << error_message(files.error());
  EXPECT_EQ(zip::testing::files_below(task / "r"), (zip::testing::Files{{"a.txt", "a"}}));
  // symlink_status looks at the path itself, so even a link that points nowhere would count as
  // still there.
  EXPECT_FALSE(fs::exists(fs::symlink_status(task / ".r.partial")));
  EXPECT_EQ(zip::testing::read_file(outside / "precious.txt"), "keep me");
}

// A folder of a leftover working folder that the user may not read stops
// the extraction, named below the task folder, and nothing is written.
TEST_F(Extract, AnUnreadableLeftoverFolderIsNamed) {
  zip::testing::write_file(task / ".r.partial" / "locked" / "stale.txt", "old run");
  testing_support::open_to_everyone(temp.path());
  testing_support::hand_to_unprivileged(temp.path());
  // The bits go last, after the tree has been opened up and handed over. The run then happens as
  // an ordinary user, since root could read the folder all the same.
  fs::permissions(task / ".r.partial" / "locked", fs::perms::none);
  const auto answer = testing_support::run_unprivileged([&] {
    const auto files = run(one_good_file());
    return files ? std::string("extracted") : error_message(files.error());
  });
  // Restored before the checks, so the folder can be read and removed again whoever runs the
  // tests.
  fs::permissions(task / ".r.partial" / "locked", fs::perms::owner_all);
  // The working folder is given by its full path, as the user is told to remove it. The folder
  // that could not be read is given relative to the task folder.
  EXPECT_EQ(answer, "io error: the folder " + (task / ".r.partial").string() +
                        " that an earlier start left could not be removed: .r.partial/locked could not be read: "
                        "Permission denied (os error 13); remove it, then start the task again");
  EXPECT_FALSE(fs::exists(task / "r"));
}

// A folder the extraction may not write (made read-only by the user or a
// tool) is named with what to do, never left as the system's bare text, and
// nothing of the starter is written.
TEST_F(Extract, AFolderItCannotWriteIsNamed) {
  struct Case {
    const char* what;
    std::function<void()> plant;  // as root, before the run
    fs::path read_only;
    std::string error;
  };
  const fs::path parent = task.parent_path();
  // The rows stop at three different points: removing the leftover, where deleting stale.txt needs
  // write permission on its folder; making the working folder inside the task folder; and making
  // the task folder itself, which needs write permission on its parent. Each has its own advice.
  const std::vector<Case> cases = {
      {"a leftover working folder holding a read-only folder",
       [&] { zip::testing::write_file(task / ".r.partial" / "kept" / "stale.txt", "old run"); },
       task / ".r.partial" / "kept",
       "io error: the folder " + (task / ".r.partial").string() +
           " that an earlier start left could not be removed: Permission denied (os error 13); remove it, then start "
           "the task again"},
      {"a read-only task folder", [] {}, task,
       "io error: the task folder " + task.string() +
           " cannot be written: Permission denied (os error 13); make it writable, then start the task again"},
      {"a read-only folder of task folders", [&] { fs::remove_all(task); }, parent,
       "io error: the task folder " + task.string() + " could not be made: Permission denied (os error 13); check "
           "that " + parent.string() + " is a folder you may write to, then start the task again"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this the first row's leftover would still be there in the second, and the run could
    // stop on it instead of on the task folder.
    fs::remove_all(task / ".r.partial");
    fs::create_directories(task);
    c.plant();
    // Done after planting, so that the planted files are handed over too and the one thing in the
    // way is the folder made read-only below.
    testing_support::open_to_everyone(temp.path());
    testing_support::hand_to_unprivileged(temp.path());
    const auto answer = testing_support::run_unprivileged([&] {
      ::chmod(c.read_only.c_str(), 0555);
      const auto files = run(one_good_file());
      return files ? std::string("extracted") : error_message(files.error());
    });
    ::chmod(c.read_only.c_str(), 0755);
    EXPECT_EQ(answer, c.error);
    EXPECT_FALSE(fs::exists(task / "r"));
  }
}

// Under umask 022 a folder made with the usual 0777 would come out as 0755, open for others to
// read. The expected 0700 therefore shows that the extraction asks for the narrower mode itself.
TEST_F(Extract, EveryFolderItMakesIsTheUsersOwn) {
  const testing_support::Umask usual(022);
  const fs::path fresh = temp / "fresh" / "engineering-0b5e1c1e";
  // The archive has no folder entries, so src and deep are made just because a file needs them.
  // The parent "fresh" is missing as well and must also come out private.
  const std::string archive = build_zip({stored("r/a.txt", "a"), stored("r/src/deep/b.txt", "b")});
  const auto files = extract_starter(archive, sha256_hex(archive), "r", fresh);
  ASSERT_TRUE(files) << error_message(files.error());
  for (const fs::path& made : {temp / "fresh", fresh, fresh / "r", fresh / "r" / "src", fresh / "r" / "src" / "deep"}) {
    EXPECT_EQ(testing_support::mode_of(made), 0700u) << made;
  }
}

// The task folder, the working folder or a folder in it swapped for a link
// to an outside folder at a chosen step: nothing outside is written,
// removed or created, and what was written stays in the folder that was
// opened.
TEST_F(Extract, AFolderSwappedForALinkLeadsNothingOutside) {
  const fs::path outside = temp / "outside";
  const fs::path aside = temp / "aside";
  const std::string not_a_folder = "io error: Not a directory (os error 20)";
  // A row names the step at which the swap happens, what is swapped (empty for the task folder),
  // the expected error (empty for success) and where b.txt ends up below the temporary folder. A
  // swap before a folder is opened or made gives an error; one after it is open leaves the write
  // to finish in the real folder, now moved aside. In the last row the commit fails and the files
  // stay in the working folder.
  const testing_support::SwapCase cases[] = {
      {"the task folder, before it is opened", "", "", not_a_folder, ""},
      {"the task folder, once it is open", ".r.partial/src", "", "", "aside/r/src/b.txt"},
      {"the working folder, before it is made", ".r.partial", ".r.partial", "io error: File exists (os error 17)", ""},
      {"a folder in it, before it is made", ".r.partial/src", ".r.partial/src",
       "io error: the starter file src/b.txt could not be written: Not a directory (os error 20)", ""},
      {"a folder in it, once it is open", ".r.partial/src/b.txt", ".r.partial/src", "", "aside/b.txt"},
      {"the project folder, just before the commit", "r", "r", not_a_folder,
       "engineering-0b5e1c1e/.r.partial/src/b.txt"},
  };
  const std::string archive = build_zip({stored("r/a.txt", "a"), stored("r/src/b.txt", "b")});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An earlier turn may have left links at these places. remove_all takes a link away without
    // going through it, and the outside folder is then built anew.
    fs::remove_all(task);
    fs::remove_all(aside);
    fs::remove_all(outside);
    zip::testing::write_file(task / "notes.txt", "mine");
    // Covers the paths a write could reach through any of the swapped folders. The contents differ
    // from the starter's "a" and "b", so an overwrite shows in the snapshot.
    for (const char* path : {"a.txt", "b.txt", "src/b.txt", "r/src/b.txt", ".r.partial/src/b.txt"}) {
      zip::testing::write_file(outside / path, "outside");
    }
    const Snapshot before = snapshot_tree(outside);
    // Joining an empty name would give a path that ends in a slash, so the task folder is used as
    // it is.
    const fs::path place = c.swapped.empty() ? task : task / c.swapped;
    const auto files = extract_starter(archive, sha256_hex(archive), "r", task,
                                       testing_support::swap_at_step(c.at, place, aside, outside));
    EXPECT_EQ(files ? "" : error_message(files.error()), c.error);
    EXPECT_EQ(snapshot_tree(outside), before);
    if (!c.landed.empty()) {
      EXPECT_EQ(zip::testing::read_file(temp / c.landed), "b");
    }
    // A failed write takes its working folder away, links as links.
    if (c.swapped == ".r.partial/src") {
      // Two rows swap this folder. In the one that fails the clean-up removes the working folder;
      // in the one that succeeds it has become the project folder. Either way nothing may be left
      // under the old name, not even a link.
      EXPECT_FALSE(fs::exists(fs::symlink_status(task / ".r.partial")));
    }
  }
}

TEST_F(Extract, TheHashIsComparedTrimmedAndWithoutCase) {
  const std::string archive = one_good_file();
  std::string upper = sha256_hex(archive);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // A header value may arrive with blanks or a line end around it. Those are trimmed, but the
  // digest itself must be complete: one digit short is refused above.
  const auto files = extract_starter(archive, " \t" + upper + "\r\n", "r", task);
  ASSERT_TRUE(files) << error_message(files.error());
}

}  // namespace
}  // namespace varnex::task::standard
