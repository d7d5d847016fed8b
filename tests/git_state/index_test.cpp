/*
 * Checks two readers of git's binary index, the whole reading and the one limited to a path
 * prefix, on bytes put together by hand, on randomly damaged bytes and on indexes written by git
 * itself. The whole reading is held against fixed errors and fields, and then serves as the
 * measure for the scoped one. For that, as_entries turns scoped entries into the whole reading's
 * type, whole_under filters the whole reading by prefix, and the two lists must be equal.
 * git_listing gives an independent view by parsing what git ls-files prints. The tests share no
 * state: each builds its own bytes or repositories.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <sstream>

#include "git_fixture.hpp"
#include "git_state/detail/index.hpp"
#include "index_bytes.hpp"
#include "util/hex.hpp"

namespace varnex {
namespace {

using git_state::detail::IndexEntry;
using git_state::detail::ObjectFormat;
using git_state::detail::read_git_index;
using index_bytes::build;
using index_bytes::extension;
using index_bytes::raw;
using index_bytes::RawEntry;

// Each input breaks one rule, and the exact error text tells which check caught it. The order of
// the checks is part of what is tested, since some inputs would fail a later check as well.
TEST(ReadGitIndex, EachRefusalOfHandBuiltBytes) {
  const RawEntry plain = raw("a.txt");
  RawEntry extended = plain;
  extended.extended = true;
  RawEntry long_strip = raw("b");

  // Version 4, second entry strips 5 bytes of a 1-byte path.
  std::string bad_prefix = index_bytes::header(4, 2);
  // A version 4 entry stores how many bytes to strip from the end of the previous path, then the
  // new ending and a NUL, with no padding. The first entry strips 0 and yields "a"; stripping 5
  // from that single byte would take the length below zero.
  bad_prefix += index_bytes::entry_head(raw("a"), 20) + index_bytes::varint(0) + "a" + std::string(1, '\0');
  bad_prefix += index_bytes::entry_head(long_strip, 20) + index_bytes::varint(5) + "b" + std::string(1, '\0');
  bad_prefix += std::string(20, '\0');

  // Version 4 whose prefix number runs into the checksum.
  std::string open_varint = index_bytes::header(4, 1) + index_bytes::entry_head(plain, 20) + "\x80";
  // The high bit of 0x80 announces another byte of the number. The next byte belongs to the
  // checksum, and its zero would end the number neatly if the reader did not stop at the end of
  // the entry data.
  open_varint += std::string(20, '\0');

  // Versions 2/3: the path has no NUL before the checksum.
  std::string unterminated = index_bytes::header(2, 1) + index_bytes::entry_head(plain, 20) + "a.txt";
  // The filler is 0x01 and not zero, so the checksum holds no NUL that a search running too far
  // could take for the end of the path.
  unterminated += std::string(20, '\x01');

  // The fixed part ends exactly at the checksum, then the extended flags would not fit.
  std::string no_room_for_flags = index_bytes::header(3, 1) + index_bytes::entry_head(extended, 20);
  // Cuts the two bytes of extended flags but keeps the bit in the ordinary flags that announces
  // them.
  no_room_for_flags.resize(no_room_for_flags.size() - 2);
  no_room_for_flags += std::string(20, '\0');

  std::string fixed_part_cut = index_bytes::header(2, 1) + index_bytes::entry_head(plain, 20);
  // With SHA-1 the fixed part is 62 bytes: ten 4-byte fields, a 20-byte id and 2 bytes of flags.
  // One byte less leaves 61, so the flags are cut in half.
  fixed_part_cut.resize(fixed_part_cut.size() - 1);
  fixed_part_cut += std::string(20, '\0');

  struct Case {
    const char* name;
    std::string bytes;
    ObjectFormat format;
    std::string expected;
  };
  // The length limits are 12 + 20 = 32 bytes for SHA-1 and 12 + 32 = 44 for SHA-256: 31 bytes fail
  // the first, and an empty SHA-1 index of 32 fails the second. The count of 200,001 comes with no
  // entries at all, so its text shows that the limit is checked before an entry is read; otherwise
  // the answer would be "truncated". In the split index, "link" stands behind "TREE", so the
  // reader has to step over one extension to find the one it must refuse.
  const std::vector<Case> cases = {
      {"shorter than header and checksum", std::string("DIRC\0\0\0\2\0\0\0\0", 12) + std::string(19, '\0'),
       ObjectFormat::Sha1, "index too short"},
      {"sha256 needs 44 bytes", build(2, 20, {}), ObjectFormat::Sha256, "index too short"},
      {"wrong signature", "DIRX" + build(2, 20, {}).substr(4), ObjectFormat::Sha1, "not a git index"},
      {"version 1", build(1, 20, {}), ObjectFormat::Sha1, "index version 1 is not supported"},
      {"version 5", build(5, 20, {}), ObjectFormat::Sha1, "index version 5 is not supported"},
      {"200,001 declared, none present", build(2, 20, {}, {}, 200'001), ObjectFormat::Sha1,
       "index has too many entries"},
      {"declared entry missing", build(2, 20, {}, {}, 1), ObjectFormat::Sha1, "index entry truncated"},
      {"fixed part one byte short", fixed_part_cut, ObjectFormat::Sha1, "index entry truncated"},
      {"extended flags past the data", no_room_for_flags, ObjectFormat::Sha1, "index entry truncated"},
      {"extended flag in version 2", build(2, 20, {extended}), ObjectFormat::Sha1,
       "extended flag in a version 2 index"},
      {"path runs into the checksum", unterminated, ObjectFormat::Sha1, "index path not terminated"},
      {"v4 prefix byte past the data", open_varint, ObjectFormat::Sha1, "index entry truncated"},
      {"v4 strips more than the previous path", bad_prefix, ObjectFormat::Sha1, "index path prefix is invalid"},
      {"sparse index", build(3, 20, {plain}, extension("sdir", "")), ObjectFormat::Sha1,
       "sparse index is not supported"},
      {"split index", build(2, 20, {plain}, extension("TREE", "xyz") + extension("link", std::string(20, 'x'))),
       ObjectFormat::Sha1, "split index is not supported"},
  };
  for (const Case& c : cases) {
    const auto read = read_git_index(c.bytes, c.format);
    ASSERT_FALSE(read) << c.name;
    EXPECT_EQ(read.error(), c.expected) << c.name;
  }
}

TEST(ReadGitIndex, ReadsWhatItShouldAccept) {
  RawEntry a = raw("dir/a.txt");
  a.mode = 0100755;
  a.size = 7;
  a.mtime_seconds = 1600000000;
  a.mtime_nanoseconds = 42;
  // Two distinct low bytes and then 0xff show both the byte order and the leading zeros of the hex
  // text: 01 02 ff... must become "0102" followed by 36 times "f".
  a.oid = std::string("\x01\x02", 2) + std::string(18, '\xff');
  RawEntry b = raw("dir/b.txt");
  b.extended = true;
  // In the extended flags, 0x4000 is the skip-worktree bit. In the ordinary flags the same value
  // marks an entry as extended, so the two words must not be mixed up.
  b.extended_flags = 0x4000;
  b.flags = 0x8000 | 0x2000;  // assume-valid, stage 2
  const std::string path_of_eight(8, 'p');  // padding of a full 8 bytes

  struct Case {
    const char* name;
    std::string bytes;
    ObjectFormat format;
    std::vector<std::string> paths;
  };
  // In version 4, "dir2" can be stored as "strip 6 bytes of dir/b.txt, add 2", which leaves the
  // shared "dir". "UNTR" has an empty body, so an extension of length zero must still move the
  // reader past its header. "TRE" is shorter than the 8 bytes of an extension header and is
  // ignored, not refused. The lone byte 0xff is not valid UTF-8 and comes out as the three bytes
  // of U+FFFD.
  const std::vector<Case> cases = {
      {"empty v2", build(2, 20, {}), ObjectFormat::Sha1, {}},
      {"v3 with extended flags", build(3, 20, {a, b}), ObjectFormat::Sha1, {"dir/a.txt", "dir/b.txt"}},
      {"v4 prefixes", build(4, 20, {a, b, raw("dir2")}), ObjectFormat::Sha1,
       {"dir/a.txt", "dir/b.txt", "dir2"}},
      {"v2 sha256", build(2, 32, {raw(path_of_eight), raw("q")}), ObjectFormat::Sha256,
       {path_of_eight, "q"}},
      {"unknown extensions skipped", build(2, 20, {raw("x")}, extension("TREE", "abc") + extension("UNTR", "")),
       ObjectFormat::Sha1, {"x"}},
      {"extension cut short is left alone", build(2, 20, {raw("x")}, "TRE"), ObjectFormat::Sha1, {"x"}},
      {"invalid UTF-8 replaced", build(2, 20, {raw("a\xff")}), ObjectFormat::Sha1, {"a\xEF\xBF\xBD"}},
  };
  for (const Case& c : cases) {
    const auto read = read_git_index(c.bytes, c.format);
    // The streamed read.error() is evaluated only when the assertion fails, so it is not touched
    // while the result holds a value.
    ASSERT_TRUE(read) << c.name << ": " << read.error();
    std::vector<std::string> paths;
    for (const auto& e : *read) paths.push_back(e.path);
    EXPECT_EQ(paths, c.paths) << c.name;
  }

  // The built bytes are a temporary that is gone after this statement, so the entries looked at
  // below must own their paths and ids.
  const auto read = read_git_index(build(3, 20, {a, b}), ObjectFormat::Sha1);
  ASSERT_TRUE(read);
  const IndexEntry& first = (*read)[0];
  EXPECT_EQ(first.object_id, "0102" + std::string(36, 'f'));
  EXPECT_EQ(first.mode, 0100755u);
  EXPECT_EQ(first.size, 7u);
  EXPECT_EQ(first.mtime_seconds, 1600000000u);
  EXPECT_EQ(first.mtime_nanoseconds, 42u);
  EXPECT_EQ(first.stage, 0);
  EXPECT_FALSE(first.assume_valid || first.skip_worktree);
  const IndexEntry& second = (*read)[1];
  // The stage is in bits 12 and 13 of the flags: 0x2000 >> 12 is 2. The assume-valid bit 0x8000
  // lies above them and must not leak into the number.
  EXPECT_EQ(second.stage, 2);
  EXPECT_TRUE(second.assume_valid);
  EXPECT_TRUE(second.skip_worktree);
}

TEST(ReadGitIndex, EntryLimitIsInclusive) {
  // Version 2 pads its entries and version 4 strips prefixes, so the limit is tried on both
  // layouts.
  for (const std::uint32_t version : {2u, 4u}) {
    std::vector<RawEntry> entries;
    entries.reserve(200'001);
    // Starting at 1,000,000 keeps each number at seven digits, so the paths are in byte order as
    // git would store them. The last one within the limit is 1,000,000 + 199,999.
    for (int i = 0; i < 200'001; ++i) entries.push_back(raw("f/" + std::to_string(1'000'000 + i)));
    std::vector<RawEntry> at_limit(entries.begin(), entries.end() - 1);
    const auto read = read_git_index(build(version, 20, at_limit), ObjectFormat::Sha1);
    ASSERT_TRUE(read) << version << ": " << read.error();
    EXPECT_EQ(read->size(), 200'000u);
    EXPECT_EQ(read->back().path, "f/1199999");
    // Here the 200,001 entries are really present, so only the count can be the reason for the
    // refusal.
    const auto over = read_git_index(build(version, 20, entries), ObjectFormat::Sha1);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), "index has too many entries");
  }
}

// --- only the entries under a prefix ------------------------------------------

// What the scoped reading keeps, as read_git_index would give it.
std::vector<IndexEntry> as_entries(const git_state::detail::ScopedIndex& scoped) {
  // A field added to IndexEntry has to be copied here too, or the comparisons with the whole
  // reading will find it at its default value.
  std::vector<IndexEntry> out;
  for (const auto& r : scoped.entries) {
    IndexEntry e;
    e.path = std::string(r.path);
    // The scoped entry keeps the id as raw bytes, while IndexEntry holds hex text, so it is
    // converted before comparing.
    e.object_id = to_hex(r.object_id);
    e.mode = r.mode;
    e.size = r.size;
    e.mtime_seconds = r.mtime_seconds;
    e.mtime_nanoseconds = r.mtime_nanoseconds;
    e.stage = r.stage;
    e.assume_valid = r.assume_valid;
    e.skip_worktree = r.skip_worktree;
    out.push_back(std::move(e));
  }
  return out;
}

// The whole reading's entries whose path begins with the prefix.
std::vector<IndexEntry> whole_under(std::string_view bytes, ObjectFormat format, std::string_view prefix) {
  const auto whole = read_git_index(bytes, format);
  // An exception makes the calling test fail with the reader's own text. The callers compare only
  // after they have seen the index accepted, so this marks a broken fixture or a disagreement.
  if (!whole) throw std::runtime_error(whole.error());
  std::vector<IndexEntry> out;
  for (const IndexEntry& e : *whole) {
    // The comparison is on bytes of the path after invalid UTF-8 was replaced. An empty prefix
    // keeps everything, and "p/" keeps neither "p" nor "p.txt" nor "p0/x".
    if (e.path.starts_with(prefix)) out.push_back(e);
  }
  return out;
}

TEST(ReadGitIndexUnder, KeepsTheWholeReadingsEntriesUnderThePrefix) {
  std::vector<RawEntry> entries;
  std::uint32_t n = 0;
  // The names crowd around "p/": the bare name, neighbours that sort before and after it, the same
  // folder deeper down in "q/p/a", and names whose invalid bytes turn into U+FFFD.
  for (const char* path : {"a.txt", "p", "p.txt", "p/a", "p/b/c.txt", "p/b/d\xff.txt", "p/\xc3\xa9", "p0/x", "p\xff/y",
                           "p\xEF\xBF\xBD/z", "q/p/a", "\xff"}) {
    RawEntry e = raw(path);
    ++n;
    e.mode = n % 2 == 0 ? 0100644 : 0100755;
    e.size = n * 3;
    e.mtime_seconds = 1'600'000'000 + n;
    e.mtime_nanoseconds = n * 7;
    // The number n goes into every field, so an entry paired with a neighbour's data would show.
    // The id has 32 bytes, the length that SHA-256 needs.
    e.oid = std::string(1, static_cast<char>(n)) + std::string(31, static_cast<char>(0xA0 + n));
    // Every third entry is assume-valid and the stage runs through 0 to 3. For n = 6 this gives
    // 0x8000 | 0x2000 = 0xA000.
    e.flags = static_cast<std::uint16_t>((n % 3 == 0 ? 0x8000 : 0) | ((n % 4) << 12));
    if (n % 5 == 0) {
      e.extended = true;
      e.extended_flags = 0x4000;
    }
    entries.push_back(e);
  }
  std::vector<RawEntry> plain = entries;
  // Version 2 has no extended flags and an index that sets the bit is refused, so the version 2
  // cases use copies without it.
  for (RawEntry& e : plain) e.extended = false;
  struct Case {
    const char* name;
    std::string bytes;
    ObjectFormat format;
  };
  // The check after the loops picks the "v4" case by its position, cases[2], and reads it as
  // SHA-1. Keep it in third place when adding cases.
  const std::vector<Case> cases = {
      {"v2", build(2, 20, plain, extension("TREE", "abc")), ObjectFormat::Sha1},
      {"v3", build(3, 20, entries), ObjectFormat::Sha1},
      {"v4", build(4, 20, entries, extension("UNTR", "")), ObjectFormat::Sha1},
      {"v2 sha256", build(2, 32, plain), ObjectFormat::Sha256},
      {"v4 sha256", build(4, 32, entries), ObjectFormat::Sha256},
  };
  for (const Case& c : cases) {
    // Of the twelve paths these prefixes keep 12, 4, 2, 1, 2 and 0. Finding nothing under "none/"
    // is an empty result and not an error.
    for (const std::string_view prefix : {"", "p/", "p/b/", "q/", "p\xEF\xBF\xBD/", "none/"}) {
      const std::string label = std::string(c.name) + " under \"" + std::string(prefix) + "\"";
      const auto scoped = git_state::detail::read_git_index_under(c.bytes, c.format, prefix);
      ASSERT_TRUE(scoped) << label << ": " << scoped.error();
      EXPECT_EQ(as_entries(*scoped), whole_under(c.bytes, c.format, prefix)) << label;
      for (const auto& r : scoped->entries) {
        // Going through data() reads the byte directly behind the path where it lies in memory,
        // which a copy into a string would hide.
        EXPECT_EQ(r.path.data()[r.path.size()], '\0') << label << ": " << r.path << " is followed by its NUL";
      }
    }
  }
  // The replaced bytes count as U+FFFD for the prefix, as in the whole reading.
  const auto replaced = git_state::detail::read_git_index_under(cases[2].bytes, ObjectFormat::Sha1, "p\xEF\xBF\xBD/");
  ASSERT_TRUE(replaced);
  // Two different stored names match: "p\xff/y", whose bad byte is replaced, and
  // "p\xEF\xBF\xBD/z", which already contains the replacement character.
  ASSERT_EQ(replaced->entries.size(), 2u);
  EXPECT_EQ(replaced->entries[0].path, "p\xEF\xBF\xBD/y");
  EXPECT_EQ(replaced->entries[1].path, "p\xEF\xBF\xBD/z");
}

// Every entry is walked and checked, kept or not, so an index is refused
// with the same text whatever the prefix.
TEST(ReadGitIndexUnder, RefusesAsTheWholeReadingDoes) {
  const RawEntry kept = raw("p/a.txt");
  RawEntry extended = raw("q/b.txt");
  extended.extended = true;
  std::string bad_prefix = index_bytes::header(4, 2);
  // The broken entry is "q", outside "p/": it would strip 9 bytes of the 3-byte path "p/a". A
  // reader that skipped over entries it does not keep would miss it.
  bad_prefix += index_bytes::entry_head(raw("p/a"), 20) + index_bytes::varint(0) + "p/a" + std::string(1, '\0');
  bad_prefix += index_bytes::entry_head(raw("q"), 20) + index_bytes::varint(9) + "q" + std::string(1, '\0');
  bad_prefix += std::string(20, '\0');
  // Takes a well-formed entry out of a built index by dropping its 12-byte header, and puts a
  // header that declares two entries in front. The checksum is cut off next, so that the
  // unterminated second entry can follow the first.
  std::string unterminated = index_bytes::header(2, 2) + build(2, 20, {kept}).substr(12);
  unterminated.resize(unterminated.size() - 20);
  unterminated += index_bytes::entry_head(raw("q/c"), 20) + "q/c" + std::string(20, '\x01');
  const std::vector<std::string> refused = {
      std::string("DIRC\0\0\0\2\0\0\0\0", 12) + std::string(19, '\0'),
      "DIRX" + build(2, 20, {}).substr(4),
      build(5, 20, {kept}),
      build(2, 20, {}, {}, 200'001),
      build(2, 20, {kept}, {}, 2),
      build(2, 20, {kept, extended}),
      unterminated,
      bad_prefix,
      build(3, 20, {kept}, extension("sdir", "")),
      build(2, 20, {kept}, extension("TREE", "xyz") + extension("link", std::string(20, 'x'))),
  };
  for (const std::string& bytes : refused) {
    const auto whole = read_git_index(bytes, ObjectFormat::Sha1);
    ASSERT_FALSE(whole);
    // "p/" matches the sound entry, "q/" the broken one where there is one, and "none/" nothing at
    // all; the refusal must be the same for each.
    for (const std::string_view prefix : {"", "p/", "q/", "none/"}) {
      const auto scoped = git_state::detail::read_git_index_under(bytes, ObjectFormat::Sha1, prefix);
      ASSERT_FALSE(scoped) << whole.error() << " under " << prefix;
      EXPECT_EQ(scoped.error(), whole.error()) << prefix;
    }
  }
}

// Random indexes, many of them damaged a few bytes at a time: the scoped
// reading refuses with the whole reading's text or keeps exactly its entries
// under the prefix.
TEST(ReadGitIndexUnder, AgreesWithTheWholeReadingOnDamagedIndexes) {
  // The fixed seed and the plain remainder in pick give the same sequence on each run, so the
  // round number in a failure message is enough to find the input again. pick needs n above zero
  // and returns 0 to n - 1.
  std::mt19937 rng(39);
  const std::vector<std::string> pieces = {"p", "p/", "q/", "a", "/", "\xff", "\xEF\xBF\xBD", "\xc3\xa9", "z"};
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  std::size_t refused = 0;
  for (int round = 0; round < 3000; ++round) {
    const auto version = static_cast<std::uint32_t>(2 + pick(3));
    const std::size_t h = pick(2) == 0 ? 20 : 32;
    std::vector<RawEntry> entries(pick(8));
    for (RawEntry& e : entries) {
      // The joined pieces are neither sorted nor unique, so the two readings must agree even
      // without the order that git keeps.
      for (std::size_t k = 1 + pick(4); k > 0; --k) e.path += pieces[pick(pieces.size())];
      e.size = static_cast<std::uint32_t>(rng());
      e.mtime_seconds = static_cast<std::uint32_t>(rng());
      e.oid = std::string(h, static_cast<char>(rng()));
      // 0xB000 lets through assume-valid (0x8000) and the stage (0x3000). It leaves out 0x4000,
      // the extended bit, which the builder must set together with the extra two bytes, and the
      // low 12 bits, which hold the path length.
      e.flags = static_cast<std::uint16_t>(rng() & 0xB000);
      e.extended = version > 2 && pick(3) == 0;
      e.extended_flags = static_cast<std::uint16_t>(rng());
    }
    std::string bytes = build(version, h, entries, pick(2) == 0 ? extension("TREE", "x") : "");
    // Up to three bytes are overwritten, and one index in four is then cut to a random length,
    // from nothing to its full size. The untouched ones supply the accepted outcomes.
    for (std::size_t k = pick(4); k > 0; --k) bytes[pick(bytes.size())] = static_cast<char>(rng());
    if (pick(4) == 0) bytes.resize(pick(bytes.size() + 1));
    const ObjectFormat format = h == 32 ? ObjectFormat::Sha256 : ObjectFormat::Sha1;
    const auto whole = read_git_index(bytes, format);
    if (!whole) ++refused;
    for (const std::string_view prefix : {"", "p/", "p\xEF\xBF\xBD/", "q/"}) {
      const auto scoped = git_state::detail::read_git_index_under(bytes, format, prefix);
      // This has to be an assertion that stops the test, because the lines below take the error or
      // the entries of both results.
      ASSERT_EQ(scoped.has_value(), whole.has_value()) << round << " under " << prefix;
      if (!whole) {
        EXPECT_EQ(scoped.error(), whole.error()) << round;
        continue;
      }
      ASSERT_EQ(as_entries(*scoped), whole_under(bytes, format, prefix)) << round << " under " << prefix;
    }
  }
  // Both kinds of outcome were met often enough to mean something.
  EXPECT_GT(refused, 300u);
  // The bounds are a tenth and nine tenths of the 3000 rounds. A change to the damage above that
  // tips the balance fails here instead of quietly testing one outcome.
  EXPECT_LT(refused, 2700u);
}

// --- against git's own listing -------------------------------------------------

// `git ls-files -s -z` and `--debug`: mode, id, stage, path, then the
// recorded time, size and in-memory flags of each entry.
std::vector<IndexEntry> git_listing(const git_fixture::Sandbox& box, const std::filesystem::path& repo) {
  // With -z the NUL comes right after the path and the debug lines follow it. Part 0 is therefore
  // only the first header, each later part begins with the debug lines of the entry before, and
  // the last part has no header.
  const std::vector<std::string> parts = git_fixture::split_nul(box.git(repo, {"ls-files", "-s", "--debug", "-z"}));
  std::vector<IndexEntry> out;
  auto header = [&](const std::string& text) {
    IndexEntry e;
    const std::size_t tab = text.find('\t');
    std::istringstream fields(text.substr(0, tab));
    std::string mode, stage;
    fields >> mode >> e.object_id >> stage;
    // The mode is printed in octal, so "100644" must be parsed in base 8 to equal 0100644.
    e.mode = static_cast<std::uint32_t>(std::stoul(mode, nullptr, 8));
    e.stage = static_cast<std::uint8_t>(std::stoi(stage));
    e.path = text.substr(tab + 1);
    out.push_back(e);
  };
  auto debug = [&](const std::string& line) {
    IndexEntry& e = out.back();
    unsigned long long a = 0, b = 0;
    // Lines that match neither pattern, such as ctime, dev and uid, change nothing. The values
    // belong to the latest header, so a header must have been seen first.
    if (std::sscanf(line.c_str(), "  mtime: %llu:%llu", &a, &b) == 2) {
      e.mtime_seconds = static_cast<std::uint32_t>(a);
      e.mtime_nanoseconds = static_cast<std::uint32_t>(b);
    }
    unsigned long long size = 0;
    unsigned long long flags = 0;
    if (std::sscanf(line.c_str(), "  size: %llu\tflags: %llx", &size, &flags) == 2) {
      e.size = static_cast<std::uint32_t>(size);
      e.assume_valid = (flags & 0x8000) != 0;
      // git keeps the extended flags in the upper half of its in-memory word: 0x4000 shifted left
      // by 16 is bit 30.
      e.skip_worktree = (flags & (1ull << 30)) != 0;
    }
  };
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::istringstream lines(parts[i]);
    std::string line;
    while (std::getline(lines, line)) {
      // A header starts with the digits of its mode, so two leading spaces mark a debug line.
      // Splitting by lines relies on paths without a newline, which holds for the names used here.
      if (i > 0 && line.starts_with("  ")) debug(line);
      else if (!line.empty()) header(line);
    }
  }
  return out;
}

TEST(ReadGitIndex, EqualsGitsListingForEachVersion) {
  struct Case {
    const char* name;
    const char* version;
    bool extended_entries;  // skip-worktree and intent-to-add need version 3 or later
  };
  // git moves between versions 2 and 3 by need: asked for 2 with extended entries present, it
  // writes 3, which the last case covers.
  const std::vector<Case> cases = {
      {"version 2", "2", false},
      {"version 3", "3", true},
      {"version 4", "4", true},
      {"version 2 asked with extended entries", "2", true},
  };
  for (const Case& c : cases) {
    git_fixture::Sandbox box;
    const auto repo = box.init("r");
    box.git(repo, {"config", "core.untrackedCache", "true"});
    for (const char* name : {"a.txt", "src/main.c", "src/deeper/path/with/many/parts.txt", "zz", "src/s\xc3\xa9.txt",
                             "conflict.txt", "valid.txt", "sparse.txt"}) {
      git_fixture::write_file(repo / name, std::string(name) + "\n");
    }
    box.git(repo, {"add", "."});
    box.git(repo, {"commit", "-q", "-m", "one"});
    box.git(repo, {"checkout", "-q", "-b", "other"});
    git_fixture::write_file(repo / "conflict.txt", "other side\n");
    box.git(repo, {"commit", "-q", "-am", "other"});
    box.git(repo, {"checkout", "-q", "main"});
    git_fixture::write_file(repo / "conflict.txt", "main side\n");
    box.git(repo, {"commit", "-q", "-am", "main"});
    box.run(repo, {"merge", "-q", "other"});  // fails with the conflict, on purpose
    box.git(repo, {"update-index", "--assume-unchanged", "valid.txt"});
    if (c.extended_entries) {
      box.git(repo, {"update-index", "--skip-worktree", "sparse.txt"});
      git_fixture::write_file(repo / "new.txt", "intent\n");
      box.git(repo, {"add", "-N", "new.txt"});
    }
    box.git(repo, {"update-index", "--untracked-cache"});
    box.git(repo, {"status", "--porcelain"});  // fills the untracked cache
    // This is the last command that changes the index before its bytes are read, so the file has
    // the conflict, the flags and the untracked cache in the requested layout.
    box.git(repo, {"update-index", "--index-version", c.version});

    std::string bytes = git_fixture::read_file(repo / ".git" / "index");
    const std::vector<IndexEntry> expected = git_listing(box, repo);
    const auto read = read_git_index(bytes, ObjectFormat::Sha1);
    ASSERT_TRUE(read) << c.name << ": " << read.error();
    EXPECT_EQ(*read, expected) << c.name;
    // An unresolved conflict leaves three entries for one path, stages 1, 2 and 3: the common
    // base, our side and theirs.
    EXPECT_EQ(std::count_if(read->begin(), read->end(), [](const IndexEntry& e) { return e.path == "conflict.txt"; }), 3)
        << c.name;
    EXPECT_NE(bytes.find("UNTR"), std::string::npos) << c.name << ": the untracked cache is there to be skipped";

    // "zz" is a file here, so "zz/" must keep nothing.
    for (const std::string_view prefix : {"src/", "src/deeper/", "zz/"}) {
      const auto scoped = git_state::detail::read_git_index_under(bytes, ObjectFormat::Sha1, prefix);
      ASSERT_TRUE(scoped) << c.name << ": " << scoped.error();
      EXPECT_EQ(as_entries(*scoped), whole_under(bytes, ObjectFormat::Sha1, prefix)) << c.name << " under " << prefix;
    }

    // A checksum that does not match is not verified.
    bytes.back() = static_cast<char>(bytes.back() ^ 0x5a);
    const auto corrupt = read_git_index(bytes, ObjectFormat::Sha1);
    ASSERT_TRUE(corrupt) << c.name;
    EXPECT_EQ(*corrupt, expected) << c.name;
  }
}

}  // namespace
}  // namespace varnex
