/*
 * Checks how Archive opens, lists and decodes ZIP data from three sources: the zip and Python
 * tools run as child processes, build_zip fixtures with hand-set fields, and a Writer archive that
 * is patched or cut at known offsets. A test opens the bytes, picks an entry by index and pulls
 * its data through the reader that open_entry returns. Bad input is expected to fail in stages:
 * end records, directory and names at open, encryption, unknown methods and local headers at
 * open_entry, and damaged data there or while reading. Several tests need zip or python3 on PATH.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>

#include "support/temp_dir.hpp"
#include "zip/detail/format.hpp"
#include "zip/zip.hpp"
#include "zip_support.hpp"

namespace varnex::zip {
namespace {

using namespace testing;

// Each test gets its own temporary folder with the sample project in a subfolder. Archives are
// written beside tree_, not inside it, so a recursive zip of the tree never picks up its own
// output.
class ReaderPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_ = temp_ / "tree";
    write_tree(tree_, sample_files());
    // The recursive zip run stores this folder as an entry of its own, with a name ending in a
    // slash. read_archive skips such names, which is why the comparison with sample_files still
    // holds.
    fs::create_directories(tree_ / "empty-folder");
  }

  // An archive that does not open gives an empty list rather than a failure. Callers therefore run
  // read_archive on the same bytes first, which does report the failed open.
  std::vector<std::uint16_t> methods_of(std::string_view bytes) {
    std::vector<std::uint16_t> methods;
    auto archive = Archive::open(bytes);
    if (!archive) return methods;
    for (std::size_t i = 0; i < archive->entry_count(); ++i) methods.push_back(archive->entry(i).method);
    return methods;
  }

  testing_support::TempDir temp_;
  fs::path tree_;
};

TEST_F(ReaderPeers, InfoZipArchivesReadBackEqual) {
  struct Case {
    const char* label;
    std::vector<std::string> options;
    std::uint16_t method;  // of the large text file at least
  };
  // The options go between the fixed switches and the archive name. With no options zip picks
  // deflate itself, and -fz forces ZIP64 structures on an archive far too small to need them.
  const Case cases[] = {
      {"stored", {"-0"}, kMethodStored},
      {"deflate", {}, kMethodDeflate},
      {"bzip2", {"-Z", "bzip2"}, kMethodBzip2},
      {"forced zip64", {"-fz"}, kMethodDeflate},
  };
  for (const Case& c : cases) {
    const fs::path out = temp_ / (std::string(c.label) + ".zip");
    std::vector<std::string> args = {"-q", "-r"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    // The tool runs with tree_ as its working folder, so "." yields names relative to the tree,
    // the same keys that sample_files uses.
    args.insert(args.end(), {out.string(), "."});
    run_tool("zip", args, tree_);
    const std::string bytes = read_file(out);
    EXPECT_EQ(read_archive(bytes), sample_files()) << c.label;
    // One entry with the method is enough: zip stores a file when compressing does not shrink it,
    // so empty.txt and the noise blob may be stored even in a deflate run.
    const auto methods = methods_of(bytes);
    EXPECT_NE(std::find(methods.begin(), methods.end(), c.method), methods.end()) << c.label;

    auto archive = Archive::open(bytes);
    ASSERT_TRUE(archive);
    for (std::size_t i = 0; i < archive->entry_count(); ++i) {
      const EntryInfo& e = archive->entry(i);
      EXPECT_EQ(e.host(), kHostUnix) << e.name;
      // The mask 0170000 keeps the file type bits of a Unix mode: 0040000 is a folder and 0100000
      // a regular file. The trailing slash in the name decides which of the two is expected.
      EXPECT_EQ(e.unix_mode() & 0170000, e.name.ends_with('/') ? 0040000U : 0100000U) << e.name;
    }
  }
}

TEST_F(ReaderPeers, PythonArchivesReadBackEqual) {
  // The arguments are the tree, the archive to write and the name of a zipfile constant. Folder
  // entries are not written, and names are sorted within each folder. The last entry has a
  // non-ASCII name, which Python stores as UTF-8 with the matching flag set.
  const std::string script = R"(
import os, sys, zipfile
method = getattr(zipfile, sys.argv[3])
with zipfile.ZipFile(sys.argv[2], 'w', method) as z:
    for folder, _, names in sorted(os.walk(sys.argv[1])):
        for n in sorted(names):
            p = os.path.join(folder, n)
            z.write(p, os.path.relpath(p, sys.argv[1]))
    z.writestr('naïve/日本.txt', 'non-ASCII name\n')
)";
  Files expected = sample_files();
  expected["naïve/日本.txt"] = "non-ASCII name\n";
  struct Case {
    const char* constant;
    std::uint16_t method;
  };
  const Case cases[] = {{"ZIP_DEFLATED", kMethodDeflate}, {"ZIP_BZIP2", kMethodBzip2}, {"ZIP_LZMA", kMethodLzma}};
  for (const Case& c : cases) {
    const fs::path out = temp_ / (std::string(c.constant) + ".zip");
    run_python(script, {tree_.string(), out.string(), c.constant});
    const std::string bytes = read_file(out);
    EXPECT_EQ(read_archive(bytes), expected) << c.constant;
    // Python applies the chosen method to each file it writes, even the empty one, so unlike with
    // zip each entry has to match.
    for (std::uint16_t m : methods_of(bytes)) EXPECT_EQ(m, c.method) << c.constant;
  }
}

TEST_F(ReaderPeers, SymbolicLinkEntryCarriesTheLinkMode) {
  fs::create_symlink("README.md", tree_ / "link");
  const fs::path out = temp_ / "links.zip";
  // With -y zip stores the link itself instead of the file it points to. The entries follow the
  // order of the arguments, so the link is entry 0 and the regular file entry 1.
  run_tool("zip", {"-q", "-y", out.string(), "link", "README.md"}, tree_);
  const std::string bytes = read_file(out);
  auto archive = Archive::open(bytes);
  ASSERT_TRUE(archive);
  ASSERT_EQ(archive->entry_count(), 2U);
  const EntryInfo& link = archive->entry(0);
  EXPECT_EQ(link.name, "link");
  EXPECT_EQ(link.host(), kHostUnix);
  // 0120000 is the Unix file type of a symbolic link. The reader reports it through the mode and
  // otherwise treats the entry like a file.
  EXPECT_EQ(link.unix_mode() & 0170000, 0120000U);
  EXPECT_EQ(archive->entry(1).unix_mode() & 0170000, 0100000U);
  EXPECT_EQ(read_archive(bytes)["link"], "README.md");  // a link's data is its target
}

TEST_F(ReaderPeers, EncryptedEntryIsListedButRefused) {
  const fs::path out = temp_ / "secret.zip";
  run_tool("zip", {"-q", "-P", "password", out.string(), "README.md"}, tree_);
  const std::string bytes = read_file(out);
  // Traditional ZIP encryption covers the entry data but not the directory, so the archive opens
  // and the entry can be listed. The refusal has to come from open_entry.
  auto archive = Archive::open(bytes);
  ASSERT_TRUE(archive);
  ASSERT_EQ(archive->entry_count(), 1U);
  EXPECT_TRUE(archive->entry(0).encrypted());
  auto reader = archive->open_entry(0);
  ASSERT_FALSE(reader);
  EXPECT_EQ(reader.error().text(), "the entry is encrypted");
}

TEST(Reader, EveryMethodDecodesFixturesBuiltInCode) {
  const std::string text = sample_files()["src/app.py"];
  // Repetitive text on both sides of incompressible noise makes the decoders handle well-packed
  // and barely packed stretches in one stream.
  const std::string mixed = text + noise(50000, 3) + text;
  struct Case {
    const char* label;
    RawEntry entry;
  };
  // entry_of builds LZMA with an end marker and its flag. Both are replaced here, so the declared
  // size is what tells the decoder where the data ends.
  RawEntry lzma_sized = entry_of("lzma-sized", mixed, kMethodLzma);
  lzma_sized.data = lzma_zip(mixed, false);
  lzma_sized.flags = 0;
  RawEntry zstd_frames = entry_of("zstd-frames", text + mixed, kMethodZstd);
  // Two complete zstd frames back to back, while the size and CRC cover both plain texts. A reader
  // that stopped after the first frame would return text alone and miss both.
  zstd_frames.data = zstd(text) + zstd(mixed);
  const Case cases[] = {
      {"stored", entry_of("stored", mixed, kMethodStored)},
      {"deflate", entry_of("deflate", mixed, kMethodDeflate)},
      {"bzip2", entry_of("bzip2", mixed, kMethodBzip2)},
      {"lzma with end marker", entry_of("lzma", mixed, kMethodLzma)},
      {"lzma without end marker", lzma_sized},
      {"zstd", entry_of("zstd", mixed, kMethodZstd)},
      {"zstd two frames", zstd_frames},
      {"xz", entry_of("xz", mixed, kMethodXz)},
      {"empty zstd", entry_of("empty", "", kMethodZstd)},
      {"empty xz", entry_of("empty", "", kMethodXz)},
  };
  for (const Case& c : cases) {
    const Files got = read_archive(build_zip({c.entry}));
    // The count is asserted first because begin() below must not be dereferenced on an empty map,
    // which is what a failed read leaves behind.
    ASSERT_EQ(got.size(), 1U) << c.label;
    EXPECT_EQ(got.begin()->second.size(), c.entry.declared) << c.label;
    EXPECT_EQ(crc_of(got.begin()->second), c.entry.crc) << c.label;
  }
}

// Pulls about 1 MB through a 7-byte buffer, so decoders have to keep their state and pending
// output across a great many calls.
TEST(Reader, SmallReadsGiveTheSameBytes) {
  const std::string plain = sample_files()["logs/big.log"];
  for (std::uint16_t method : {kMethodStored, kMethodDeflate, kMethodBzip2, kMethodLzma, kMethodZstd, kMethodXz}) {
    const std::string bytes = build_zip({entry_of("f", plain, method)});
    auto archive = Archive::open(bytes);
    ASSERT_TRUE(archive);
    auto reader = archive->open_entry(0);
    ASSERT_TRUE(reader);
    std::string got;
    char buf[7];
    for (;;) {
      auto n = reader->read(buf);
      ASSERT_TRUE(n) << method << ": " << n.error().text();
      // Zero bytes means the end of the data, while an error comes back as a failed result. The
      // loop depends on the two being distinct.
      if (*n == 0) break;
      got.append(buf, *n);
    }
    EXPECT_TRUE(reader->at_end());
    EXPECT_EQ(got, plain) << method;
    // Reading again after the end must give zero once more. The fallback of 99 keeps an error from
    // passing as that zero.
    EXPECT_EQ(reader->read(buf).value_or(99), 0U);
  }
}

TEST(Reader, NamesAreDecodedByTheFormatsRules) {
  // Every byte that may stand in a name, without the UTF-8 flag.
  std::string all_bytes;
  // The counter is an int because a byte-sized one would wrap after 0xFF and never end the loop.
  // Slash and backslash are left out since they can act as path separators; 222 bytes remain.
  for (int b = 0x20; b <= 0xFF; ++b) {
    if (b != '/' && b != '\\') all_bytes.push_back(static_cast<char>(b));
  }
  // Builds an Info-ZIP Unicode path field: id, length, version, CRC-32 of the raw name, then the
  // UTF-8 name. The length is the name plus 5, one version byte and four CRC bytes, so the 14
  // bytes of "новый.txt" give 19. The CRC ties the field to one raw name.
  auto unicode_field = [](const std::string& raw, const std::string& name, std::uint8_t version = 1) {
    std::string field;
    detail::put16(field, detail::kExtraUnicodePath);
    detail::put16(field, static_cast<std::uint32_t>(5 + name.size()));
    field.push_back(static_cast<char>(version));
    detail::put32(field, crc_of(raw));
    return field + name;
  };
  struct Case {
    const char* label;
    std::string raw;
    std::uint16_t flags;
    std::string extra;
    std::string expected;
  };
  // A valid Unicode path field wins over both the flag and code page 437. When its CRC belongs to
  // another name, its version is not 1 or its text is not UTF-8, the field is ignored without an
  // error and the raw name is decoded as if it were absent.
  const Case cases[] = {
      {"code page 437", "caf\x82 \x94\xE1.txt", 0, "", "café öß.txt"},
      {"UTF-8 flag", "naïve/日本.txt", 0x0800, "", "naïve/日本.txt"},
      {"unicode path field", "old.txt", 0, unicode_field("old.txt", "новый.txt"), "новый.txt"},
      {"unicode path over the UTF-8 flag", "old.txt", 0x0800, unicode_field("old.txt", "ø.txt"), "ø.txt"},
      {"unicode path for another name", "old.txt", 0, unicode_field("older.txt", "новый.txt"), "old.txt"},
      {"unicode path of an unknown version", "old.txt", 0, unicode_field("old.txt", "новый.txt", 2), "old.txt"},
      {"unicode path that is not UTF-8", "old.txt", 0, unicode_field("old.txt", "\xFF"), "old.txt"},
  };
  for (const Case& c : cases) {
    RawEntry e = entry_of(c.raw, "x", kMethodStored);
    e.flags = c.flags;
    e.central_extra = c.extra;
    auto archive = Archive::open(build_zip({e}));
    ASSERT_TRUE(archive) << c.label << ": " << archive.error().text();
    EXPECT_EQ(archive->entry(0).name, c.expected) << c.label;
    // Decoding must leave the stored bytes available unchanged beside the decoded name.
    EXPECT_EQ(archive->entry(0).raw_name, c.raw) << c.label;
  }

  // Python's code page 437 agrees on every byte.
  testing_support::TempDir temp;
  write_file(temp / "cp437.zip", build_zip({entry_of(all_bytes, "x", kMethodStored)}));
  // The name is encoded as UTF-8 and written to the binary output stream, so the child's locale
  // cannot alter the bytes that are compared.
  const std::string python_name =
      run_python("import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).namelist()[0].encode())",
                 {(temp / "cp437.zip").string()})
          .out.bytes;
  auto archive = Archive::open(read_file(temp / "cp437.zip"));
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->entry(0).name, python_name);
}

TEST(Reader, FlaggedNameThatIsNotUtf8IsRefused) {
  // In order: a lead byte without its continuation, a surrogate code point, an overlong form of
  // the slash, a code point above U+10FFFF, and a three-byte sequence cut after two bytes.
  for (const std::string raw : {"\xC3(", "\xED\xA0\x80", "\xC0\xAF", "\xF4\x90\x80\x80", "a\xE2\x82"}) {
    RawEntry e = entry_of(raw, "x", kMethodStored);
    e.flags = 0x0800;
    auto archive = Archive::open(build_zip({e}));
    ASSERT_FALSE(archive);
    EXPECT_EQ(archive.error().text(), "an entry name is not valid UTF-8");
  }
}

TEST(Reader, Zip64FieldsAndEndRecordsAreRead) {
  RawEntry a = entry_of("a.txt", "first\n", kMethodDeflate);
  RawEntry b = entry_of("b.txt", sample_files()["logs/big.log"], kMethodStored);
  a.zip64 = true;
  b.zip64 = true;
  // The entry flags move sizes and offsets into ZIP64 extra fields, and the second argument adds
  // the ZIP64 end record and locator. Reading succeeds only if both sets of 64-bit values are
  // followed.
  const std::string bytes = build_zip({a, b}, true);
  EXPECT_EQ(read_archive(bytes), (Files{{"a.txt", "first\n"}, {"b.txt", sample_files()["logs/big.log"]}}));
  auto archive = Archive::open(bytes);
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->entry(1).uncompressed_size, b.declared);
  // b.txt comes after a.txt, so its header cannot lie at offset zero. The first entry could not
  // tell a value that was read from one left at its default.
  EXPECT_GT(archive->entry(1).local_header_offset, 0U);
}

TEST(Reader, DataLongerOrShorterThanDeclaredIsReadAsItIs) {
  const std::string plain = sample_files()["src/app.py"];
  for (std::uint16_t method : {kMethodStored, kMethodDeflate, kMethodZstd}) {
    // For N plain bytes, -1 declares N-1 and the read asks for N, so one byte beyond the
    // declaration is delivered. With +1 the declaration is N+1 and the read asks for N+2, but the
    // data ends after N. Neither mismatch is an error at this level; a caller sees it by comparing
    // sizes.
    for (int delta : {-1, +1}) {
      RawEntry e = entry_of("f", plain, method);
      e.declared = plain.size() + delta;  // the CRC still matches the data
      const std::string bytes = build_zip({e});
      auto archive = Archive::open(bytes);
      ASSERT_TRUE(archive);
      auto reader = archive->open_entry(0);
      ASSERT_TRUE(reader);
      auto data = reader->read_up_to(e.declared + 1);
      ASSERT_TRUE(data) << method << " " << delta << ": " << data.error().text();
      if (delta < 0) {
        // Longer than declared: reading stops one byte past the declaration.
        EXPECT_EQ(*data, plain.substr(0, e.declared + 1));
      } else {
        EXPECT_EQ(*data, plain);
        EXPECT_TRUE(reader->at_end());
      }
    }
  }
}

TEST(Reader, DamagedDataFailsToRead) {
  const std::string plain = sample_files()["logs/big.log"] + noise(3000, 9);
  struct Case {
    const char* label;
    RawEntry entry;
    // A null text accepts whatever message the decoder gives, since how damage shows depends on
    // the method and on the bytes hit.
    const char* text;
  };
  std::vector<Case> cases;
  for (std::uint16_t method : {kMethodStored, kMethodDeflate, kMethodBzip2, kMethodLzma, kMethodZstd, kMethodXz}) {
    RawEntry bad_crc = entry_of("f", plain, method);
    bad_crc.crc ^= 1;
    cases.push_back({"wrong CRC", bad_crc, "the entry's data does not match its CRC-32"});
    // Stored data has no compressed stream to break, so the CRC case is the one that applies to
    // it.
    if (method == kMethodStored) continue;
    RawEntry truncated = entry_of("f", plain, method);
    // build_zip records the size of the data it is given, so the archive around the halved stream
    // stays well formed and the failure has to come from the decoder.
    truncated.data.resize(truncated.data.size() / 2);
    cases.push_back({"truncated", truncated, nullptr});
    RawEntry flipped = entry_of("f", plain, method);
    // XOR with a nonzero value changes each of the eight bytes, so none of them can keep its old
    // value by chance.
    for (std::size_t i = flipped.data.size() / 3; i < flipped.data.size() / 3 + 8; ++i) flipped.data[i] ^= 0x5A;
    cases.push_back({"flipped bytes", flipped, nullptr});
  }
  RawEntry garbage = entry_of("f", plain, kMethodDeflate);
  // Deflate reads bits from the low end: the first bit of 0xFF marks a final block and the next
  // two give block type 3, which is reserved. Decoding fails on the first byte.
  garbage.data = std::string(64, '\xFF');
  cases.push_back({"not deflate at all", garbage, "the deflate data is damaged"});
  RawEntry empty_deflate = entry_of("f", plain, kMethodDeflate);
  empty_deflate.data.clear();
  cases.push_back({"no deflate data", empty_deflate, "the compressed data ends early"});
  RawEntry greedy_lzma = entry_of("f", plain, kMethodLzma);
  greedy_lzma.declared = 0xFFFFFFF0;  // a dictionary as large as the declaration is refused
  // Bytes 0 to 3 are the ZIP LZMA header and byte 4 starts the properties, so bytes 5 to 8 are the
  // little-endian dictionary size, raised here to the 32-bit maximum.
  for (int i = 5; i < 9; ++i) greedy_lzma.data[i] = '\xFF';
  cases.push_back({"LZMA dictionary too large", greedy_lzma, "the LZMA data needs more memory than allowed"});
  RawEntry short_lzma = entry_of("f", plain, kMethodLzma);
  // The header and properties take 9 bytes together, so 6 bytes end in the middle of the
  // properties.
  short_lzma.data.resize(6);
  cases.push_back({"LZMA header cut", short_lzma, "the LZMA header is damaged"});

  for (const Case& c : cases) {
    const std::string bytes = build_zip({c.entry});
    auto archive = Archive::open(bytes);
    ASSERT_TRUE(archive) << c.label;
    // Damage in a leading header may already surface here, other damage while reading. Both errors
    // end up in data, so the checks below need not know which step failed.
    auto reader = archive->open_entry(0);
    // Room to spare: damage may also make the data longer.
    Result<std::string> data = reader ? reader->read_up_to(plain.size() * 2) : fail(reader.error());
    ASSERT_FALSE(data) << c.label << " method " << c.entry.method;
    EXPECT_EQ(data.error().kind(), ErrorKind::Io);
    if (c.text != nullptr) {
      EXPECT_EQ(data.error().text(), c.text) << c.label;
    }
    // Once a read has failed the reader stays failed; a further call must not resume and hand out
    // bytes from a broken stream.
    if (reader) {
      char buf[4];
      EXPECT_FALSE(reader->read(buf)) << "errors stay";
    }
  }
}

TEST(Reader, UndecodedMethodsAreRefusedAtOpen) {
  for (std::uint16_t method : {1, 6, 9, 98, 99}) {
    RawEntry e = entry_of("f", "x", kMethodStored);
    // The rest of the archive is sound, so it opens and lists normally. The number is looked at in
    // open_entry, whose message repeats it.
    e.method = method;
    auto archive = Archive::open(build_zip({e}));
    ASSERT_TRUE(archive);
    auto reader = archive->open_entry(0);
    ASSERT_FALSE(reader);
    EXPECT_EQ(reader.error().text(), fmt::format("the entry's compression method ({}) is not supported", method));
  }
}

// read_up_to takes its bound from the caller and not from the entry, so neither highly packed data
// nor a huge declaration can decide how much is produced.
TEST(Reader, ReadsStopAtTheLimitWhateverTheDataHolds) {
  // 64 MiB of zeros declared as 1,000 bytes: one byte past the declaration
  // is all that is ever decompressed.
  const std::string zeros(64 << 20, '\0');
  RawEntry bomb = entry_of("bomb", zeros, kMethodDeflate);
  bomb.declared = 1000;
  const std::string bytes = build_zip({bomb});
  auto archive = Archive::open(bytes);
  ASSERT_TRUE(archive);
  auto reader = archive->open_entry(0);
  ASSERT_TRUE(reader);
  auto data = reader->read_up_to(1001);
  ASSERT_TRUE(data);
  EXPECT_EQ(data->size(), 1001U);
  // The rest of the stream is still to be decoded: the read stopped there.
  EXPECT_FALSE(reader->at_end());
  char next[16];
  // A further read continues right after the 1,001 bytes already delivered and fills its whole
  // buffer, so the limit pauses the stream instead of closing it.
  EXPECT_EQ(reader->read(next).value_or(0), sizeof next);

  // A declared size far beyond the data reserves no more than the limit.
  RawEntry huge = entry_of("huge", "tiny", kMethodDeflate);
  // This stays below 0xFFFFFFFF, the marker that would send the reader to a ZIP64 field, so it
  // counts as a real size of almost 4 GiB. The read is capped at 4 MiB and yields the four bytes
  // present.
  huge.declared = 0xFFFFFFF0;
  const std::string huge_bytes = build_zip({huge});
  auto big = Archive::open(huge_bytes);
  ASSERT_TRUE(big);
  auto r = big->open_entry(0);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->read_up_to(4 << 20).value_or(""), "tiny");
}

// A valid archive and the offsets of its records, for damaging one field.
struct Layout {
  std::string bytes;
  std::size_t end = 0;      // end record
  std::size_t central = 0;  // first central record
  std::size_t local = 0;    // first local header
};

Layout two_entry_archive() {
  Writer w(WriterOptions{});
  EXPECT_TRUE(w.add("proj/a.txt", "alpha alpha alpha\n"));
  EXPECT_TRUE(w.add("proj/b.txt", "beta\n", WriteMethod::Stored));
  Layout l;
  l.bytes = w.finish().value_or("");
  // The end record is 22 bytes long when the archive has no comment, so it starts that far from
  // the end.
  l.end = l.bytes.size() - 22;
  // The directory offset is the 32-bit field 16 bytes into the end record. Reading it back avoids
  // assuming how long the writer's local headers are.
  l.central = detail::Cursor(std::string_view(l.bytes).substr(l.end + 16, 4)).u32();
  return l;
}

// Overwrites width bytes in little-endian order without changing the length, so later offsets stay
// valid. The value 0x12345678 with width 4 writes 78 56 34 12. The range must lie inside the
// string, as it is not checked.
void patch(std::string& bytes, std::size_t at, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

TEST(Reader, EveryTruncationOfAnArchiveIsRefused) {
  const Layout l = two_entry_archive();
  // The whole archive has to open first, otherwise the refusals below would prove nothing about
  // the cuts.
  ASSERT_TRUE(Archive::open(l.bytes));
  for (std::size_t n = 0; n < l.bytes.size(); ++n) {
    auto archive = Archive::open(std::string_view(l.bytes).substr(0, n));
    EXPECT_FALSE(archive) << "cut at " << n;
  }
}

TEST(Reader, DamagedStructureIsRefused) {
  const Layout l = two_entry_archive();
  struct Case {
    const char* label;
    std::size_t at;
    std::uint64_t value;
    int width;
    bool fails_at_open;  // else at open_entry(0)
  };
  const std::size_t c = l.central;
  // Offsets are fixed positions within each record. The directory runs up to the end record, so
  // l.end - c is its true size. The first local header starts at 0 and has 30 fixed bytes; 5 more
  // skip "proj/", so that patch turns a.txt into x.txt while the directory keeps the old name.
  // Faults in end or central records mostly fail at open, but a local header is not looked at
  // until its entry is opened.
  const Case cases[] = {
      {"end record: one entry more", l.end + 10, 3, 2, true},
      {"end record: one entry less", l.end + 10, 1, 2, true},
      {"end record: entries on this disk differ", l.end + 8, 1, 2, true},
      {"end record: another disk", l.end + 4, 1, 2, true},
      {"end record: directory size plus one", l.end + 12, l.end - c + 1, 4, true},
      {"end record: directory offset past the end", l.end + 16, 0xFFFFFF00, 4, true},
      {"end record: directory offset shifted", l.end + 16, c + 1, 4, true},
      {"end record: comment longer than the archive", l.end + 20, 5, 2, true},
      {"central: signature", c, 0x12345678, 4, true},
      {"central: name longer than the directory", c + 28, 0xFFFF, 2, true},
      {"central: extra field running past the record", c + 30, 4, 2, true},
      {"central: starts on another disk", c + 34, 1, 2, true},
      {"central: local header past the data", c + 42, l.end, 4, false},
      {"central: local header far away", c + 42, 0xFFFFFF00, 4, false},
      {"central: compressed size past the data", c + 20, 0x00FFFFFF, 4, false},
      {"local: signature", 0, 0x04034b51, 4, false},
      {"local: another name", 30 + 5, 'x', 1, false},
      {"local: name length past the data", 26, 0xFFFF, 2, false},
      {"local: extra length past the data", 28, 0xFFFF, 2, false},
  };
  for (const Case& k : cases) {
    // Each case patches a fresh copy, so one damaged field never hides another.
    std::string bytes = l.bytes;
    patch(bytes, k.at, k.value, k.width);
    auto archive = Archive::open(bytes);
    if (k.fails_at_open) {
      EXPECT_FALSE(archive) << k.label;
      continue;
    }
    ASSERT_TRUE(archive) << k.label << ": " << archive.error().text();
    auto reader = archive->open_entry(0);
    EXPECT_FALSE(reader) << k.label;
  }

  // An extra field that declares more than the record holds.
  RawEntry e = entry_of("f", "x", kMethodStored);
  // The field announces 9 bytes but one follows. The explicit length of 5 is needed because the
  // text contains a zero byte, where the string would otherwise end.
  e.central_extra = std::string("\x75\x70\x09\x00\x01", 5);
  EXPECT_FALSE(Archive::open(build_zip({e})));
  // A ZIP64 field without the value its marker promises.
  RawEntry z = entry_of("f", "x", kMethodStored);
  z.zip64 = true;
  std::string zb = build_zip({z});
  const std::size_t zc = zb.find(std::string("PK\x01\x02", 4));
  // The 46 fixed bytes of the central header, 1 byte for the name "f" and 2 for the field id lead
  // to the field's length, which was 24.
  patch(zb, zc + 46 + 1 + 2, 16, 2);  // the field now holds two of its three values
  EXPECT_FALSE(Archive::open(zb));
  // A ZIP64 locator pointing at nothing.
  std::string zl = build_zip({entry_of("f", "x", kMethodStored)}, true);
  // The locator is the 20 bytes before the 22-byte end record, and its offset value starts 8 bytes
  // in. Offset 3 lies inside the first local header, where no ZIP64 end record can begin.
  patch(zl, zl.size() - 22 - 20 + 8, 3, 8);
  EXPECT_FALSE(Archive::open(zl));
}

TEST(Reader, EndRecordIsFoundBehindAComment) {
  Layout l = two_entry_archive();
  // The signature within the comment lies 12 bytes before the end, too close for a 22-byte end
  // record, so a search from the back must go on to the real one.
  const std::string comment = "a comment that holds PK\x05\x06 as text";
  // The length in the end record has to match the 33 comment bytes appended below.
  patch(l.bytes, l.end + 20, comment.size(), 2);
  auto archive = Archive::open(l.bytes + comment);
  ASSERT_TRUE(archive) << archive.error().text();
  EXPECT_EQ(archive->entry_count(), 2U);
  EXPECT_EQ(read_archive(l.bytes + comment).size(), 2U);
  EXPECT_FALSE(Archive::open("not a zip archive at all, just some text that is long enough"));
  EXPECT_FALSE(Archive::open(""));
  // Exactly as long as an end record but without its signature, so length alone must not be
  // accepted.
  EXPECT_FALSE(Archive::open(std::string(22, '\0')));
}

}  // namespace
}  // namespace varnex::zip
