// Packing a scanned project and reading archives back: real tools read
// what is packed; hand-built archives carry the faults the writer never
// makes.
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "task/handin/archive.hpp"
#include "handin_fixture.hpp"
#include "support/unprivileged.hpp"
#include "zip/zip_support.hpp"

namespace varnex::task::handin {
namespace {

using testing::read_text;
using testing::write_text;
namespace zt = zip::testing;

class Archive : public testing::TaskWorld {
 protected:
  ProjectFolderScan scanned() const {
    auto scan = scan_project_folder(project(), "shop-api", {});
    EXPECT_TRUE(scan) << error_message(scan.error());
    return scan.value_or(ProjectFolderScan{});
  }
  std::string packed() const {
    auto archive = pack_project_archive(project(), scanned(), clock);
    EXPECT_TRUE(archive) << error_message(archive.error());
    return archive.value_or("");
  }
};

TEST_F(Archive, StandardToolsReadWhatIsPacked) {
  write_project();
  write_text(project() / "docs" / "caf\xc3\xa9.md", "# menu\n");
  write_text(project() / "empty.txt", "");
  write_text(project() / "node_modules" / "x.js", "left out");
  const auto zip_path = temp / "out.zip";
  zt::write_file(zip_path, packed());

  EXPECT_NE(zt::run_tool("unzip", {"-t", zip_path.string()}).out.bytes.find("No errors detected"), std::string::npos);
  const std::string listing = zt::run_tool("zipinfo", {zip_path.string()}).out.bytes;
  for (const char* name : {"shop-api/docs/caf\xc3\xa9.md", "shop-api/empty.txt", "shop-api/src/app.py",
                           "shop-api/varnex.json"}) {
    const auto line_start = listing.find(name);
    ASSERT_NE(line_start, std::string::npos) << listing;
    const auto line = listing.substr(listing.rfind('\n', line_start) + 1, line_start - listing.rfind('\n', line_start));
    EXPECT_TRUE(line.starts_with("-rw-r--r--")) << line;
    EXPECT_NE(line.find("defN"), std::string::npos) << line;
  }
  // Python reads every entry back equal, under the root, in scan order,
  // with the UTF-8 flag and one modification time.
  const auto out = zt::run_python(R"(
import sys, zipfile, json
z = zipfile.ZipFile(sys.argv[1])
print(json.dumps([[i.filename, z.read(i).decode(), bool(i.flag_bits & 0x800), list(i.date_time)] for i in z.infolist()]))
)",
                                  {zip_path.string()});
  const auto entries = nlohmann::json::parse(out.out.bytes);
  ASSERT_EQ(entries.size(), 4U);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"shop-api/docs/caf\xc3\xa9.md", "# menu\n"},
      {"shop-api/empty.txt", ""},
      {"shop-api/src/app.py", "print('hi')\n"},
      {"shop-api/varnex.json", "{}\n"}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(entries[i][0], expected[i].first);
    EXPECT_EQ(entries[i][1], expected[i].second);
    EXPECT_EQ(entries[i][2], true);
    EXPECT_EQ(entries[i][3], entries[0][3]);
  }
}

TEST_F(Archive, EntryTimesAreTheClocksSoTheSameFilesPackToTheSameBytes) {
  write_project();
  write_text(project() / "docs" / "notes.md", "# notes\n");
  // 2024-03-05 14:07:32 UTC; a DOS time counts in steps of two seconds.
  using namespace std::chrono;
  const ManualClock fixed(sys_days{year{2024} / 3 / 5} + hours{14} + minutes{7} + seconds{32});
  auto first = pack_project_archive(project(), scanned(), fixed);
  auto second = pack_project_archive(project(), scanned(), fixed);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);

  // Every entry's central record and local header carry the clock's time.
  const auto zip_path = temp / "fixed.zip";
  zt::write_file(zip_path, *first);
  const auto out = zt::run_python(R"(
import sys, zipfile, struct, json
raw = open(sys.argv[1], "rb").read()
z = zipfile.ZipFile(sys.argv[1])
print(json.dumps([[i.filename, list(i.date_time), struct.unpack("<HH", raw[i.header_offset + 10:i.header_offset + 14])]
                  for i in z.infolist()]))
)",
                                  {zip_path.string()});
  const auto entries = nlohmann::json::parse(out.out.bytes);
  ASSERT_EQ(entries.size(), 3U) << out.out.bytes;
  const int dos_time = (14 << 11) | (7 << 5) | (32 / 2);
  const int dos_date = ((2024 - 1980) << 9) | (3 << 5) | 5;
  for (const auto& entry : entries) {
    EXPECT_EQ(entry[1], nlohmann::json({2024, 3, 5, 14, 7, 32})) << entry[0];
    EXPECT_EQ(entry[2], nlohmann::json({dos_time, dos_date})) << entry[0];
  }
}

TEST_F(Archive, AScanWithProblemsIsNeverPacked) {
  write_project();
  ProjectFolderScan scan = scanned();
  scan.problems = {"First problem.", "Second problem."};
  auto archive = pack_project_archive(project(), scan, clock);
  ASSERT_FALSE(archive);
  EXPECT_EQ(archive.error(), AppError::execution("First problem. Second problem."));
}

TEST_F(Archive, FilesAreReadAgainWhenPacked) {
  write_text(project() / "grows.txt", std::string(kMaxFileBytes - 10, 'g'));
  write_text(project() / "data.txt", "before");
  const ProjectFolderScan scan = scanned();

  write_text(project() / "data.txt", "after, and longer");
  write_text(project() / "grows.txt", std::string(kMaxFileBytes, 'g'));
  auto archive = pack_project_archive(project(), scan, clock);
  ASSERT_TRUE(archive) << error_message(archive.error());
  auto files = read_frozen_archive(*archive, "shop-api");
  ASSERT_TRUE(files);
  EXPECT_EQ((*files)[0], (ArchiveTextFile{"data.txt", "after, and longer"}));

  write_text(project() / "grows.txt", std::string(kMaxFileBytes + 1, 'g'));
  auto grown = pack_project_archive(project(), scan, clock);
  ASSERT_FALSE(grown);
  EXPECT_EQ(grown.error(),
            AppError::execution("grows.txt grew past 1 MB while packaging. Check the project again."));
}

TEST_F(Archive, AFileSwappedAfterTheScanIsNotFollowed) {
  write_text(temp / "home" / ".ssh" / "id", "PRIVATE KEY");
  write_text(project() / "notes.txt", "notes");
  write_text(project() / "more.txt", "more");
  const ProjectFolderScan scan = scanned();

  std::filesystem::remove(project() / "notes.txt");
  std::filesystem::create_symlink(temp / "home" / ".ssh" / "id", project() / "notes.txt");
  auto linked = pack_project_archive(project(), scan, clock);
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error(), io_error_from_errno(ELOOP));

  std::filesystem::remove(project() / "notes.txt");
  ASSERT_EQ(::mkfifo((project() / "notes.txt").c_str(), 0644), 0);
  auto fifo = pack_project_archive(project(), scan, clock);
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error().kind(), ErrorKind::Io);
}

// A file, or a folder on its way, that the candidate may no longer read when
// packed is named below the project folder.
TEST_F(Archive, AFileMadeUnreadableAfterTheScanIsNamed) {
  namespace fs = std::filesystem;
  write_text(project() / "src" / "deep" / "app.py", "print('hi')\n");
  const ProjectFolderScan scan = scanned();
  testing_support::readable_for_everyone(temp.path());
  const struct {
    const char* name;
    fs::path locked;
  } cases[] = {{"the file", project() / "src" / "deep" / "app.py"}, {"its folder", project() / "src" / "deep"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto kept = fs::status(c.locked).permissions();
    fs::permissions(c.locked, fs::perms::none);
    const auto answer = testing_support::run_unprivileged([&] {
      auto archive = pack_project_archive(project(), scan, clock);
      return archive ? std::string("packed") : error_message(archive.error());
    });
    fs::permissions(c.locked, kept);
    EXPECT_EQ(answer, "io error: src/deep/app.py could not be read: Permission denied (os error 13)");
  }
}

TEST_F(Archive, TheArchiveMayHoldFiveMebibytes) {
  // Incompressible files, the last one sized so the archive lands on the
  // limit exactly; one byte more is refused.
  for (int i = 0; i < 4; ++i) write_text(project() / fmt::format("n{}", i), zt::noise(kMaxFileBytes, i + 1));
  const std::string tail_noise = zt::noise(kMaxFileBytes, 99);
  std::size_t tail = kMaxFileBytes - 8192;
  std::uint64_t size = 0;
  for (int round = 0; round < 20 && size != kMaxArchiveBytes; ++round) {
    write_text(project() / "tail", tail_noise.substr(0, tail));
    auto archive = pack_project_archive(project(), scanned(), clock);
    if (!archive) {
      tail -= 16;  // over the limit: step back below it
      continue;
    }
    size = archive->size();
    tail += static_cast<std::size_t>(kMaxArchiveBytes - size);
  }
  ASSERT_EQ(size, kMaxArchiveBytes);
  write_text(project() / "tail", tail_noise.substr(0, tail + 1));
  auto over = pack_project_archive(project(), scanned(), clock);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), AppError::execution(
                              "The archive is larger than 5 MB. Leave out virtual environments, caches and build output."));
}

zt::RawEntry stored(const std::string& name, const std::string& data) {
  return zt::entry_of(name, data, zip::kMethodStored);
}

TEST_F(Archive, ReadingBackChecksEveryEntry) {
  const std::string mib(kMaxFileBytes, 'a');
  zt::RawEntry inflates = zt::entry_of("shop-api/bomb.txt", std::string(100'000, 'b'), zip::kMethodDeflate);
  inflates.declared = 10;
  zt::RawEntry short_data = stored("shop-api/short.txt", "0123456789");
  short_data.declared = 100;
  zt::RawEntry bad_crc = stored("shop-api/crc.txt", "hello");
  bad_crc.crc ^= 1;
  zt::RawEntry over = stored("shop-api/big.txt", mib + "a");

  struct ReadCase {
    const char* name;
    std::string archive;
    Result<std::vector<std::string>> expected;  // the paths read
  };
  const auto paths = [](std::vector<std::string> p) { return Result<std::vector<std::string>>(std::move(p)); };
  const std::vector<ReadCase> cases = {
      {"entries in central-directory order, folders skipped",
       zt::build_zip({stored("shop-api/", ""), stored("shop-api/b.txt", "b"), stored("shop-api/a\\", ""),
                      stored("shop-api/a.txt", "a")}),
       paths({"b.txt", "a.txt"})},
      {"an entry of exactly 1 MiB", zt::build_zip({stored("shop-api/m.txt", mib)}), paths({"m.txt"})},
      {"no entries", zt::build_zip({}), fail(AppError::execution("the project folder has no files to submit"))},
      {"only folder entries", zt::build_zip({stored("shop-api/", ""), stored("shop-api/src/", "")}),
       fail(AppError::execution("the project folder has no files to submit"))},
      {"not a ZIP", "not a zip at all", fail(AppError::integrity("the frozen archive cannot be read: not a zip archive"))},
      {"another top folder", zt::build_zip({stored("other/a.txt", "a")}),
       fail(AppError::integrity("other/a.txt is outside the project folder"))},
      {"the root without its slash", zt::build_zip({stored("shop-apix/a.txt", "a")}),
       fail(AppError::integrity("shop-apix/a.txt is outside the project folder"))},
      {"a .. part", zt::build_zip({stored("shop-api/../a.txt", "a")}),
       fail(AppError::integrity("../a.txt is not a valid file name in the archive"))},
      {"an empty part", zt::build_zip({stored("shop-api/a//b.txt", "a")}),
       fail(AppError::integrity("a//b.txt is not a valid file name in the archive"))},
      {"a colon", zt::build_zip({stored("shop-api/c:x.txt", "a")}),
       fail(AppError::integrity("c:x.txt is not a valid file name in the archive"))},
      {"the same name twice", zt::build_zip({stored("shop-api/a.txt", "a"), stored("shop-api/a.txt", "b")}),
       fail(AppError::integrity("a.txt is not a valid file name in the archive"))},
      {"declared over 1 MiB", zt::build_zip({over}), fail(AppError::integrity("big.txt is larger than 1 MB"))},
      {"not UTF-8", zt::build_zip({stored("shop-api/logo.png", "\x89PNG\r\n\x1a\n\xff")}),
       fail(AppError::execution("logo.png is not a text file. Work samples accept text files only; remove it or "
                                "move it out of the project folder."))},
      {"data inflating past its declared size", zt::build_zip({inflates}),
       fail(AppError::io("bomb.txt does not hold the size its archive entry declares"))},
      {"data shorter than declared", zt::build_zip({short_data}),
       fail(AppError::io("short.txt does not hold the size its archive entry declares"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto files = read_frozen_archive(c.archive, "shop-api");
    if (!c.expected) {
      ASSERT_FALSE(files);
      // The reader's own reason is its business; the sentence is ours.
      if (c.expected.error().text().starts_with("the frozen archive cannot be read")) {
        EXPECT_TRUE(files.error().text().starts_with("the frozen archive cannot be read: "));
        EXPECT_EQ(files.error().kind(), ErrorKind::Integrity);
      } else {
        EXPECT_EQ(files.error(), c.expected.error());
      }
      continue;
    }
    ASSERT_TRUE(files) << error_message(files.error());
    std::vector<std::string> read;
    for (const auto& f : *files) read.push_back(f.path);
    EXPECT_EQ(read, *c.expected);
  }

  auto crc = read_frozen_archive(zt::build_zip({bad_crc}), "shop-api");
  ASSERT_FALSE(crc);
  EXPECT_EQ(crc.error().kind(), ErrorKind::Io);
}

TEST_F(Archive, ListingSortsByPathAndDigestsTheText) {
  const auto listed = list_archive_files({{"b.txt", "bee"}, {"a.txt", ""}});
  EXPECT_EQ(listed, (std::vector<FrozenFile>{
                        {"a.txt", 0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
                        {"b.txt", 3, sha256_hex("bee")}}));
}

}  // namespace
}  // namespace varnex::task::handin
