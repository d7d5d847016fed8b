/*
 * Checks the zip Writer from two sides: archives are read back with the project's own Archive
 * reader and handed to independent tools, namely unzip, zipinfo and Python's zipfile. Entries pass
 * through Writer::add one by one, and finish then yields the whole archive as bytes, which are
 * opened in memory or written to a temporary folder for the tools. Timestamps are fixed, so output
 * can be compared byte for byte. Refused names, the UTF-8 name flag, DOS time conversion and the
 * Zip64 entry count have tests of their own.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <sstream>

#include "support/temp_dir.hpp"
#include "zip/zip.hpp"
#include "zip_support.hpp"

namespace varnex::zip {
namespace {

using namespace testing;
using namespace std::chrono;

// A fixed stamp keeps the archives independent of the clock. The Python test spells out the same
// date, so change both together.
const DosDateTime kY2k{2000, 1, 1, 0, 0, 0};

struct Added {
  std::string name;
  std::string data;
  WriteMethod method;
};

// The order matters: the Python test compares entries by index. The two extra entries make sure
// that a non-ASCII name and the Stored method are covered.
std::vector<Added> sample_entries() {
  std::vector<Added> out;
  for (const auto& [path, content] : sample_files()) out.push_back({"proj/" + path, content, WriteMethod::Deflate});
  out.push_back({"proj/données/été.txt", "accents\n", WriteMethod::Deflate});
  out.push_back({"proj/stored.txt", "kept as it is\n", WriteMethod::Stored});
  return out;
}

// A refused entry is reported with its name but doesn't stop the loop. If finish fails, the caller
// gets an empty string after the failed expectation, so the tests go on without reading a missing
// value.
std::string write_archive(const std::vector<Added>& entries, WriterOptions options = WriterOptions{kY2k}) {
  Writer w(options);
  for (const Added& e : entries) {
    auto r = w.add(e.name, e.data, e.method);
    EXPECT_TRUE(r) << e.name << ": " << (r ? "" : r.error().text());
  }
  auto bytes = w.finish();
  EXPECT_TRUE(bytes);
  return bytes.value_or("");
}

// SetUp runs before each test, so each one gets its own folder and a freshly written archive.
class WriterPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    archive_ = temp_ / "out.zip";
    write_file(archive_, write_archive(sample_entries()));
  }
  testing_support::TempDir temp_;
  fs::path archive_;
};

TEST_F(WriterPeers, UnzipTestsTheArchiveClean) {
  auto result = run_tool("unzip", {"-t", archive_.string()});
  EXPECT_NE(result.out.bytes.find("No errors detected"), std::string::npos) << result.out.bytes;
}

TEST_F(WriterPeers, ZipinfoShowsUnixRegularFilesAndNormalDeflate) {
  const std::string listing = run_tool("zipinfo", {archive_.string()}).out.bytes;
  std::size_t lines = 0;
  for (const Added& e : sample_entries()) {
    // Lines look like: -rw-r--r--  3.0 unx  27 tx defN 00-Jan-01 00:00 proj/README.md
    std::istringstream in(listing);
    std::string line;
    bool seen = false;
    while (std::getline(in, line)) {
      // The leading space makes the whole name match, so a longer path that merely ends in the
      // same text isn't counted.
      if (!line.ends_with(" " + e.name)) continue;
      seen = true;
      ++lines;
      EXPECT_TRUE(line.starts_with("-rw-r--r--")) << line;
      EXPECT_NE(line.find(" unx "), std::string::npos) << line;
      EXPECT_NE(line.find(e.method == WriteMethod::Deflate ? " defN " : " stor "), std::string::npos) << line;
    }
    EXPECT_TRUE(seen) << e.name << " in\n" << listing;
  }
  // Each name was seen at least once, so an equal total means that none is listed twice.
  EXPECT_EQ(lines, sample_entries().size());
}

TEST_F(WriterPeers, PythonReadsBackTheSameEntries) {
  // File data travels as hex because JSON strings can't carry arbitrary bytes. If testzip finds a
  // bad entry, the assert stops the script before it prints any JSON.
  const std::string script = R"(
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    assert z.testzip() is None
    print(json.dumps([{"name": i.filename, "system": i.create_system, "attr": i.external_attr,
                       "time": list(i.date_time), "utf8": bool(i.flag_bits & 0x800),
                       "method": i.compress_type, "hex": z.read(i).hex()} for i in z.infolist()]))
)";
  const auto listing = nlohmann::json::parse(run_python(script, {archive_.string()}).out.bytes);
  const std::vector<Added> entries = sample_entries();
  // Must stop the test on a mismatch, since the loop below indexes both lists by the same
  // position.
  ASSERT_EQ(listing.size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& got = listing[i];
    const Added& want = entries[i];
    EXPECT_EQ(got["name"], want.name);
    EXPECT_EQ(got["system"], 3);
    // The upper 16 bits hold the Unix mode: 0100000 marks a regular file and 0644 gives its
    // permissions. The lower DOS attribute bits are expected to be zero.
    EXPECT_EQ(got["attr"], 0100644U << 16);
    EXPECT_EQ(got["time"], nlohmann::json({2000, 1, 1, 0, 0, 0}));
    // The accented letter stands for "not ASCII" here; a sample name with only other non-ASCII
    // characters would need a wider check.
    EXPECT_EQ(got["utf8"], want.name.find("é") != std::string::npos) << want.name;
    EXPECT_EQ(got["method"], want.method == WriteMethod::Deflate ? 8 : 0);
    std::string hex;
    for (unsigned char c : want.data) hex += fmt::format("{:02x}", c);
    EXPECT_EQ(got["hex"], hex) << want.name;
  }
}

TEST(Writer, SameInputGivesTheSameBytes) {
  EXPECT_EQ(write_archive(sample_entries()), write_archive(sample_entries()));
  // DOS times count in steps of two seconds, so two seconds is the smallest change that can alter
  // the bytes.
  EXPECT_NE(write_archive(sample_entries()), write_archive(sample_entries(), WriterOptions{DosDateTime{2000, 1, 1, 0, 0, 2}}));
}

TEST(Writer, EmptyArchiveIsTheEndRecordAlone) {
  const std::string bytes = write_archive({});
  // An end record without a comment is 22 bytes long.
  EXPECT_EQ(bytes.size(), 22U);
  auto archive = Archive::open(bytes);
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->entry_count(), 0U);
  testing_support::TempDir temp;
  write_file(temp / "empty.zip", bytes);
  EXPECT_EQ(run_python("import sys, zipfile; print(len(zipfile.ZipFile(sys.argv[1]).infolist()))",
                       {(temp / "empty.zip").string()})
                .out.bytes,
            "0\n");
}

TEST(Writer, RefusesNamesItCannotWrite) {
  struct Case {
    std::string name;
    std::string text;
  };
  // The long name is one byte past what the 16-bit length field can hold. The last case repeats
  // the name that the loop adds first.
  const Case cases[] = {
      {"", "invalid Zip archive: a file has an empty name"},
      {"proj/", "invalid Zip archive: a folder is not written as an entry of its own"},
      {"proj\\", "invalid Zip archive: a folder is not written as an entry of its own"},
      {std::string(65536, 'a'), "invalid Zip archive: a file name is longer than 65,535 bytes"},
      {"proj/a.txt", "invalid Zip archive: Duplicate filename"},
  };
  for (const Case& c : cases) {
    Writer w(WriterOptions{kY2k});
    ASSERT_TRUE(w.add("proj/a.txt", "a"));
    auto r = w.add(c.name, "b");
    ASSERT_FALSE(r) << c.name.substr(0, 20);
    EXPECT_EQ(r.error().kind(), ErrorKind::Io);
    EXPECT_EQ(r.error().text(), c.text);
    // The refused entry leaves the archive as it was.
    auto bytes = w.finish();
    ASSERT_TRUE(bytes);
    EXPECT_EQ(read_archive(*bytes), (Files{{"proj/a.txt", "a"}}));
  }
  // Names differing only in case are different files.
  Writer w(WriterOptions{kY2k});
  EXPECT_TRUE(w.add("a.txt", "1"));
  EXPECT_TRUE(w.add("A.txt", "2"));
  auto bytes = w.finish();
  ASSERT_TRUE(bytes);
  // Once finish has succeeded the writer is closed: both a further add and a second finish must
  // fail.
  EXPECT_FALSE(w.add("b.txt", "3"));
  EXPECT_FALSE(w.finish());
}

TEST(Writer, Utf8FlagFollowsTheOption) {
  struct Case {
    Utf8Flag option;
    std::string name;
    bool flagged;
  };
  const Case cases[] = {
      {Utf8Flag::WhenNotAscii, "plain.txt", false},
      {Utf8Flag::WhenNotAscii, "naïve.txt", true},
      {Utf8Flag::Always, "plain.txt", true},
  };
  for (const Case& c : cases) {
    const std::string bytes = write_archive({{c.name, "x", WriteMethod::Deflate}}, WriterOptions{kY2k, c.option});
    auto archive = Archive::open(bytes);
    ASSERT_TRUE(archive);
    // Bit 11 (0x0800) of the entry flags marks the name as UTF-8.
    EXPECT_EQ((archive->entry(0).flags & 0x0800) != 0, c.flagged) << c.name;
    EXPECT_EQ(archive->entry(0).name, c.name);
  }
}

TEST(Writer, DosTimeFromUtc) {
  struct Case {
    sys_seconds utc;
    std::uint16_t date;
    std::uint16_t time;
  };
  // The date packs year minus 1980, month and day; the time packs hour, minute and half the
  // seconds. For 2000-01-01 that is (20 << 9) | (1 << 5) | 1 = 0x2821, and 59 seconds become 29.
  // Times out of range are clamped: 1970 gives 1980-01-01 00:00:00, and 2200 gives 2107-12-31
  // 23:59:58.
  const Case cases[] = {
      {sys_days{2000y / 1 / 1}, 0x2821, 0x0000},
      {sys_days{2024y / 2 / 29} + 13h + 45min + 59s, ((2024 - 1980) << 9) | (2 << 5) | 29, (13 << 11) | (45 << 5) | 29},
      {sys_days{1970y / 1 / 1}, 0x0021, 0x0000},  // before the form's first year
      {sys_days{2200y / 6 / 1}, (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},
  };
  for (const Case& c : cases) {
    const DosDateTime t = DosDateTime::from_utc(c.utc);
    EXPECT_EQ(t.date_field(), c.date) << c.utc.time_since_epoch().count();
    EXPECT_EQ(t.time_field(), c.time) << c.utc.time_since_epoch().count();
  }
}

TEST(Writer, ManyEntriesGetZip64EndRecordsThatPeersRead) {
  // Must stay above 65,535, the most that the plain end record's 16-bit entry count can hold.
  constexpr std::size_t kCount = 70000;
  Writer w(WriterOptions{kY2k});
  for (std::size_t i = 0; i < kCount; ++i) ASSERT_TRUE(w.add("f/" + std::to_string(i), std::to_string(i), WriteMethod::Stored));
  auto bytes = w.finish();
  ASSERT_TRUE(bytes);
  // These four bytes are the signature of the Zip64 end record.
  EXPECT_NE(bytes->find(std::string("PK\x06\x06", 4)), std::string::npos);

  auto archive = Archive::open(*bytes);
  ASSERT_TRUE(archive) << archive.error().text();
  ASSERT_EQ(archive->entry_count(), kCount);
  EXPECT_EQ(archive->entry(kCount - 1).name, "f/" + std::to_string(kCount - 1));
  auto last = archive->open_entry(kCount - 1);
  ASSERT_TRUE(last);
  // The limit of 100 exceeds the five bytes stored, so the read also shows that the entry ends
  // where it should.
  EXPECT_EQ(last->read_up_to(100).value_or(""), std::to_string(kCount - 1));

  testing_support::TempDir temp;
  write_file(temp / "many.zip", *bytes);
  EXPECT_EQ(run_python("import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\nprint(len(z.infolist()), z.read('f/69999').decode())",
                       {(temp / "many.zip").string()})
                .out.bytes,
            "70000 69999\n");
  run_tool("unzip", {"-tq", (temp / "many.zip").string()});
}

}  // namespace
}  // namespace varnex::zip
