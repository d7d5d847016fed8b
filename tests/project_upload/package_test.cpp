// The upload package: each listed file read again and checked against its
// review, packed deterministically, and bounded as a finished archive.
#include <openssl/rand.h>

#include <gtest/gtest.h>

#include "os/process/process.hpp"
#include "upload_fixture.hpp"
#include "zip/zip.hpp"

namespace varnex::project_upload {
namespace {

using testing::manifest_entry;
using testing::read_text;
using testing::write_text;

class Package : public ::testing::Test {
 protected:
  Package() {
    std::filesystem::create_directories(temp / "proj");
    folder = std::filesystem::canonical(temp / "proj");
  }
  void write(const std::string& path, std::string_view bytes) { write_text(folder / path, bytes); }
  ManifestFile entry(const std::string& path) {
    auto e = manifest_entry(folder, path);
    return ManifestFile{e["path"], e["size"], e["sha256"]};
  }
  Result<std::string> pack(const std::vector<ManifestFile>& files) { return package_project(folder, files); }

  testing_support::TempDir temp;
  std::filesystem::path folder;
};

std::string random_bytes(std::size_t n) {
  std::string out(n, '\0');
  EXPECT_EQ(RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)), 1);
  return out;
}

std::string run_checked(const std::vector<std::string>& argv) {
  os::ProcessSpec spec{.program = argv[0],
                       .args = {argv.begin() + 1, argv.end()},
                       .environment = os::Environment{{"PATH", "/usr/bin:/bin"}},
                       .working_dir = std::nullopt};
  auto ran = os::run_process(spec, os::RunLimits{});
  EXPECT_TRUE(ran && ran->exit && ran->exit->code == 0) << (ran ? ran->out.bytes + ran->err.bytes : "not started");
  return ran ? ran->out.bytes : std::string();
}

TEST_F(Package, ReadByUnzipAndZipfileWithFixedTimesModesAndNameFlags) {
  write("src/main.rs", "fn main() {}\n");
  write("docs/café.md", "# Café\n");
  write("README.md", std::string(5000, 'r'));
  const std::vector<ManifestFile> files = {entry("src/main.rs"), entry("docs/café.md"), entry("README.md")};
  auto archive = pack(files);
  ASSERT_TRUE(archive) << error_message(archive.error());
  const auto zip_path = temp / "package.zip";
  write_text(zip_path, *archive);

  if (std::filesystem::exists("/usr/bin/unzip")) run_checked({"/usr/bin/unzip", "-t", zip_path.string()});
  // Entries in manifest order, under their manifest paths, no folder entries.
  const std::string listing = run_checked(
      {"/usr/bin/python3", "-c",
       "import sys, zipfile\n"
       "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
       "    print(i.filename, i.date_time, i.create_system, oct(i.external_attr >> 16), hex(i.flag_bits & 0x800),\n"
       "          i.compress_type)\n",
       zip_path.string()});
  EXPECT_EQ(listing,
            "src/main.rs (2000, 1, 1, 0, 0, 0) 3 0o100644 0x0 8\n"
            "docs/café.md (2000, 1, 1, 0, 0, 0) 3 0o100644 0x800 8\n"
            "README.md (2000, 1, 1, 0, 0, 0) 3 0o100644 0x0 8\n");

  auto opened = zip::Archive::open(*archive);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->entry(0).dos_date, 0x2821);
  EXPECT_EQ(opened->entry(0).dos_time, 0);

  // The same files give the same bytes, whatever their own times.
  std::filesystem::last_write_time(folder / "README.md", std::filesystem::file_time_type::clock::now());
  EXPECT_EQ(pack(files), archive);
}

TEST_F(Package, EmptyListIsTheEndRecordAlone) {
  auto archive = pack({});
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->size(), 22u);
}

TEST_F(Package, BoundAppliesToTheFinishedArchive) {
  // Four incompressible files of the largest readable size and a fifth
  // whose length is tuned, measured with an unbounded writer of the same
  // options, until the finished archive is exactly at the bound.
  std::vector<ManifestFile> files;
  std::vector<std::string> contents;
  for (int i = 0; i < 4; ++i) {
    contents.push_back(random_bytes(1'048'576));
    write("part" + std::to_string(i), contents.back());
    files.push_back(entry("part" + std::to_string(i)));
  }
  const std::string tail = random_bytes(1'048'576);
  auto measure = [&](const std::string& name, std::size_t length) {
    zip::Writer writer(zip::WriterOptions{{2000, 1, 1, 0, 0, 0}, zip::Utf8Flag::WhenNotAscii});
    for (std::size_t i = 0; i < files.size(); ++i) EXPECT_TRUE(writer.add(files[i].path, contents[i]));
    EXPECT_TRUE(writer.add(name, tail.substr(0, length)));
    return writer.finish().value().size();
  };
  std::string name;
  std::size_t length = 0;
  for (std::string candidate = "tail"; candidate.size() < 12 && name.empty(); candidate += "x") {
    std::size_t t = 1'000'000;
    for (int round = 0; round < 8; ++round) {
      const std::size_t size = measure(candidate, t);
      if (size == kUploadPackageMaxBytes) {
        name = candidate;
        length = t;
        break;
      }
      t = t + kUploadPackageMaxBytes - size;
    }
  }
  ASSERT_FALSE(name.empty()) << "could not tune the last file";

  write(name, tail.substr(0, length));
  auto at_bound = files;
  at_bound.push_back(entry(name));
  auto archive = pack(at_bound);
  ASSERT_TRUE(archive) << error_message(archive.error());
  EXPECT_EQ(archive->size(), kUploadPackageMaxBytes);

  write(name, tail.substr(0, length + 1));
  at_bound.back() = entry(name);
  auto over = pack(at_bound);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), AppError::execution("even without dependency and build folders this project is over 5 MB "
                                              "once packed; remove large files from the upload or connect a smaller "
                                              "folder"));
}

TEST_F(Package, RefusalsNameTheFileAndTheReason) {
  write("a.txt", "alpha\n");
  write("gone.txt", "soon gone\n");
  write(".git/config", "[remote \"origin\"]\n\turl = https://user:token@example.com/r.git\n");
  write("node_modules/x/index.js", "module.exports = 1;\n");
  write("link-target.txt", "t");
  std::filesystem::create_symlink(folder / "link-target.txt", folder / "link.txt");
  const auto a = entry("a.txt");
  auto upper = a;
  std::transform(upper.sha256.begin(), upper.sha256.end(), upper.sha256.begin(), ::toupper);
  auto shorter = a;
  shorter.size -= 1;
  const auto gone = entry("gone.txt");
  std::filesystem::remove(folder / "gone.txt");

  struct Case {
    std::string name;
    std::vector<ManifestFile> files;
    AppError error;
  };
  const std::vector<Case> cases = {
      {"upper-case digest", {upper}, AppError::integrity("a.txt changed after you reviewed it; review the project again")},
      {"file grew", {shorter}, AppError::integrity("a.txt changed after you reviewed it; review the project again")},
      {"deleted", {a, gone},
       AppError::integrity("gone.txt could not be read again (No such file or directory (os error 2))")},
      {"a link", {ManifestFile{"link.txt", 1, sha256_hex("t")}},
       AppError::integrity("link.txt could not be read again (link not followed)")},
      {"transcript, even when missing", {a, ManifestFile{".claude/history.jsonl", 1, std::string(64, '0')}},
       AppError::integrity(".claude/history.jsonl is an AI tool transcript or chat history file; these are never "
                           "uploaded with project files")},
      {"a never-collected folder", {entry(".git/config")},
       AppError::integrity(".git/config lies in a folder that Varnex never collects; review the project again")},
      {"a nested never-collected folder", {entry("node_modules/x/index.js")},
       AppError::integrity(
           "node_modules/x/index.js lies in a folder that Varnex never collects; review the project again")},
      {"listed twice", {a, a}, AppError::io("invalid Zip archive: Duplicate filename")},
  };
  for (const auto& c : cases) {
    auto packed = pack(c.files);
    ASSERT_FALSE(packed) << c.name;
    EXPECT_EQ(packed.error(), c.error) << c.name << ": " << error_message(packed.error());
  }
}

TEST(ParseManifest, StrictReadingWithTheReadersTexts) {
  const std::string file = R"({"path":"a","size":1,"sha256":"x"})";
  struct Case {
    std::string text;
    std::string error;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {R"({"files":[)" + file + R"(],"digest":{"value":"d","extra":1},"unknown":true})", ""},
      {R"([[["a",1,"x"]],["d"],{"b":1},null,7])", ""},
      {R"({"files":[],"digest":{"value":"d"}} )" "\n\t\r", ""},
      {R"({"files":[],"digest":{"value":"d"}} x)", "trailing characters at line 1 column 37"},
      {R"({"files":[],"files":[],"digest":{"value":"d"}})", "duplicate field `files` at line 1 column 19"},
      {R"({"digest":{"value":"d"}})", "missing field `files` at line 1 column 24"},
      {R"({"files":[]})", "missing field `digest` at line 1 column 12"},
      {R"({"files":[{"size":1,"sha256":"x"}],"digest":{"value":"d"}})", "missing field `path` at line 1 column 33"},
      {R"({"files":[{"path":"a","size":-1,"sha256":"x"}],"digest":{"value":"d"}})",
       "invalid value: integer `-1`, expected u64 at line 1 column 31"},
      {R"({"files":[{"path":"a","size":1.5,"sha256":"x"}],"digest":{"value":"d"}})",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 32"},
      {R"({"files":[],"digest":{"value":"d"},"git":)" + std::string(128, '[') + std::string(128, ']') + "}",
       "recursion limit exceeded at line 1 column 168"},
      {R"({"files":[],"digest":{"value":"d"},"git":)" + std::string(126, '[') + std::string(126, ']') + "}", ""},
  };
  for (const auto& c : cases) {
    auto read = parse_manifest(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(read) << c.text << ": " << (read ? "" : read.error());
    } else {
      ASSERT_FALSE(read) << c.text;
      EXPECT_EQ(read.error(), c.error) << c.text;
    }
  }
  auto array_form = parse_manifest(R"([[["a",1,"x"]],["d"],{"b":1},null,7])");
  ASSERT_TRUE(array_form);
  EXPECT_EQ(array_form->files, (std::vector<ManifestFile>{{"a", 1, "x"}}));
  EXPECT_EQ(array_form->git, (nlohmann::json{{"b", 1}}));
  EXPECT_EQ(array_form->skippedTotal, 7u);
}

}  // namespace
}  // namespace varnex::project_upload
