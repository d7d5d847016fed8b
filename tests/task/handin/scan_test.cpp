// The project-folder scan over real trees: classification, the limits at
// their edges, the fixed order of the problems and the entry stop.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include <fmt/format.h>

#include "task/handin/scan.hpp"
#include "handin_fixture.hpp"
#include "support/bind_mount.hpp"

namespace varnex::task::handin {
namespace {

using testing::write_text;
using Reason = ExclusionReason;

// Builds real folder trees, scans them and compares what is included, what is excluded and why,
// and which problems are listed in which order. Table-driven tests give each case a tree of its
// own, and a helper reduces a scan to paths and reasons for the classification checks. Other tests
// cover digests against the starter, the size, count and path limits, and the stop on huge trees.
// The last group plants FIFOs, links, a bind mount and a folder swapped in mid-operation, and
// expects outside content to stay out.
struct Found {
  std::vector<std::string> included;
  std::vector<std::pair<std::string, Reason>> excluded;
  bool operator==(const Found&) const = default;
};

// Drops sizes, digests and changes but keeps the scan's order, so an equality check on the result
// also checks the sorting.
Found found(const ProjectFolderScan& scan) {
  Found f;
  for (const auto& file : scan.included) f.included.push_back(file.path);
  for (const auto& entry : scan.excluded) f.excluded.emplace_back(entry.path, entry.reason);
  return f;
}

// Each file holds one byte and missing parent folders are made on the way, so listing a file is
// enough to create its folder.
void files(const std::filesystem::path& root, std::initializer_list<std::string_view> paths) {
  for (auto path : paths) write_text(root / path, "x");
}

struct ClassifyCase {
  const char* name;
  std::function<void(const std::filesystem::path&)> build;
  Found expected;
};

class Scan : public testing::TaskWorld {};

TEST_F(Scan, ClassifiesEveryKindOfEntry) {
  // Expected lists are in byte order, where capitals sort before small letters: Credentials.JSON
  // and ID_RSA come before a.p12. A name whose only dot is its first character counts as having no
  // extension, so .pem and .zip are included while key.pem and Release.ZIP are not. The trees hold
  // names that differ only by case, so the file system must tell them apart.
  const std::vector<ClassifyCase> cases = {
      {"folder names match exactly, letter case included",
       [](auto& root) { files(root, {"Build/a.txt", "Node_Modules/b.txt", "build/c.txt", "node_modules/d.txt"}); },
       {{"Build/a.txt", "Node_Modules/b.txt"}, {{"build/", Reason::ignored_folder}, {"node_modules/", Reason::ignored_folder}}}},
      {"secret names match after ASCII lower-casing",
       [](auto& root) {
         // The .env family splits: .env.local and .env.production are held back, while the sample,
         // example and template forms are included.
         files(root, {".ENV", "ID_RSA", "server.PEM", "key.pem", ".pem", ".env.local", ".env.production",
                      ".env.sample", ".env.example", ".env.template", "Credentials.JSON", "a.p12", "b.pfx"});
       },
       {{".env.example", ".env.sample", ".env.template", ".pem"},
        {{".ENV", Reason::possible_secret}, {".env.local", Reason::possible_secret},
         {".env.production", Reason::possible_secret}, {"Credentials.JSON", Reason::possible_secret},
         {"ID_RSA", Reason::possible_secret}, {"a.p12", Reason::possible_secret}, {"b.pfx", Reason::possible_secret},
         {"key.pem", Reason::possible_secret}, {"server.PEM", Reason::possible_secret}}}},
      {"system names match exactly",
       [](auto& root) { files(root, {"desktop.ini", "Desktop.ini", ".DS_Store", "Thumbs.db", "thumbs.db"}); },
       {{"Desktop.ini", "thumbs.db"},
        {{".DS_Store", Reason::system_file}, {"Thumbs.db", Reason::system_file}, {"desktop.ini", Reason::system_file}}}},
      {"only the last extension makes an archive",
       [](auto& root) { files(root, {"notes.tar.gz", "Release.ZIP", ".zip", "zip", "site.tar.gz.txt", "lib.whl"}); },
       {{".zip", "site.tar.gz.txt", "zip"},
        {{"Release.ZIP", Reason::nested_archive}, {"lib.whl", Reason::nested_archive},
         {"notes.tar.gz", Reason::nested_archive}}}},
      {"a link to a folder is a link, whatever it is named, and is not entered",
       [](auto& root) {
         // Lies beside the project folder, not in it, and inside this case's own parent folder, so
         // the other cases never see it.
         files(root.parent_path() / "outside", {"deps/lib.js"});
         std::filesystem::create_directories(root);
         // The name would make a real folder an ignored one. The link check wins, and the entry is
         // listed without the trailing slash that skipped folders get.
         std::filesystem::create_directory_symlink(root.parent_path() / "outside" / "deps", root / "node_modules");
         std::filesystem::create_symlink(root.parent_path() / "outside" / "deps" / "lib.js", root / "lib.js");
         files(root, {"main.js"});
       },
       {{"main.js"}, {{"lib.js", Reason::link}, {"node_modules", Reason::link}}}},
      {"a FIFO is a system file and is never opened",
       [](auto& root) {
         files(root, {"a.txt"});
         ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0644), 0);
       },
       {{"a.txt"}, {{"pipe", Reason::system_file}}}},
      {"a skipped folder is listed once, with a slash",
       [](auto& root) { files(root, {".git/HEAD", ".git/objects/x", "src/.venv/bin/py", "src/m.py"}); },
       {{"src/m.py"}, {{".git/", Reason::ignored_folder}, {"src/.venv/", Reason::ignored_folder}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The index comes from the element's address, which works only because the loop takes c by
    // reference; a copy would not lie inside the vector.
    const auto root = temp / "cases" / std::to_string(&c - cases.data()) / "project";
    std::filesystem::create_directories(root);
    c.build(root);
    // With an empty starter map a missing varnex.json is not reported, so the problems can be
    // expected to be empty. Leaving an entry out is not a problem in itself.
    auto scan = scan_project_folder(root, "shop-api", {});
    ASSERT_TRUE(scan) << error_message(scan.error());
    EXPECT_EQ(found(*scan), c.expected);
    EXPECT_EQ(scan->problems, std::vector<std::string>{});
  }
}

TEST_F(Scan, ComparesStarterFilesByDigest) {
  const std::string mib(kMaxFileBytes, 'm');
  write_text(project() / "same.txt", "same");
  write_text(project() / "edited.txt", "new");
  write_text(project() / "mine.txt", "added");
  // Exactly at the file limit, so it is still compared by digest and found unchanged; large.bin is
  // one byte over.
  write_text(project() / "exact.bin", mib);
  write_text(project() / "large.bin", mib + "+");
  write_text(project() / ".env.local", "SECRET=1");
  // Digests are of the starter's content, so edited.txt differs from its entry. mine.txt has no
  // entry and counts as added; deleted.txt has an entry but no file.
  const StarterMap starter = {{"same.txt", sha256_hex("same")},         {"edited.txt", sha256_hex("old")},
                              {"exact.bin", sha256_hex(mib)},           {"large.bin", sha256_hex(mib + "+")},
                              {"deleted.txt", sha256_hex("gone")},      {".env.local", sha256_hex("SECRET=1")}};
  auto scan = scan_project_folder(project(), "shop-api", starter);
  ASSERT_TRUE(scan) << error_message(scan.error());
  std::map<std::string, FileChange> changes;
  for (const auto& file : scan->included) changes[file.path] = file.change;
  // Larger than 1 MiB: modified, even though its digest is the starter's.
  EXPECT_EQ(changes, (std::map<std::string, FileChange>{{"edited.txt", FileChange::modified},
                                                        {"exact.bin", FileChange::unchanged},
                                                        {"large.bin", FileChange::modified},
                                                        {"mine.txt", FileChange::added},
                                                        {"same.txt", FileChange::unchanged}}));
  // Removed means listed by the starter but not included by the scan. .env.local is still on disk,
  // yet it is held back as a possible secret and so appears here beside the file that is really
  // gone.
  EXPECT_EQ(scan->removedFromStarter, (std::vector<std::string>{".env.local", "deleted.txt"}));
  // The terms are "same", "new", "added", then the two large files: 12 + 2 * 1,048,576 + 1 =
  // 2,097,165. The over-sized file still counts; the excluded .env.local does not.
  EXPECT_EQ(scan->totalBytes, 4 + 3 + 5 + mib.size() * 2 + 1);
  EXPECT_EQ(scan->problems, std::vector<std::string>{"large.bin is larger than 1 MB. Remove large data or generated files."});
}

TEST_F(Scan, LimitsIncludeTheirValue) {
  struct LimitCase {
    const char* name;
    std::function<void(const std::filesystem::path&)> build;
    std::string root;
    std::vector<std::string> problems;
  };
  // The folder name, a slash and 35 more bytes give 200 + 1 + 35 = 236, the longest path accepted
  // under a root of 3. With the root and its slash that is 3 + 1 + 236 = 240; one byte more is
  // reported.
  const std::string long_dir(200, 'd');
  const std::vector<LimitCase> cases = {
      {"a file of exactly 1 MiB", [](auto& r) { write_text(r / "a", std::string(kMaxFileBytes, 'a')); }, "abc", {}},
      {"a path of 236 bytes under a root of 3",
       [&](auto& r) { write_text(r / long_dir / std::string(35, 'f'), "x"); }, "abc", {}},
      {"a path of 237 bytes under a root of 3",
       [&](auto& r) { write_text(r / long_dir / std::string(36, 'f'), "x"); }, "abc",
       {fmt::format("The path {}/{} is too long.", long_dir, std::string(36, 'f'))}},
      {"300 files",
       [](auto& r) {
         for (int i = 0; i < 300; ++i) write_text(r / fmt::format("f{:03}", i), "x");
       },
       "abc", {}},
      {"301 files",
       [](auto& r) {
         // One file over the limit. The count in the message is the number found, so the scan goes
         // on past 300 instead of stopping there.
         for (int i = 0; i < 301; ++i) write_text(r / fmt::format("f{:03}", i), "x");
       },
       "abc", {"The project has 301 files after caches are left out; the limit is 300."}},
      {"exactly 20 MiB in all",
       [](auto& r) {
         // Twenty files of 1 MiB reach the total limit while each also sits at the limit for one
         // file, so both edges have to be inclusive.
         for (int i = 0; i < 20; ++i) write_text(r / fmt::format("f{:02}", i), std::string(kMaxFileBytes, 'x'));
       },
       "abc", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto root = temp / "limits" / std::to_string(&c - cases.data());
    std::filesystem::create_directories(root);
    c.build(root);
    // The root name is passed separately from the folder, which is named by the case index here.
    // Path lengths are counted with the name passed, so the depth of the temporary folder has no
    // influence.
    auto scan = scan_project_folder(root, c.root, {});
    ASSERT_TRUE(scan) << error_message(scan.error());
    EXPECT_EQ(scan->problems, c.problems);
  }
}

TEST_F(Scan, ListsEveryProblemInItsOrder) {
  const auto root = project();
  // The byte 0xff never occurs in UTF-8, so the message cannot repeat the name and speaks of a
  // file name in general. By bytes "back" sorts before "bad", which puts this problem third
  // although the file is written first.
  write_text(root / "bad\xff.txt", "x");                // row 1, walk order
  write_text(root / "a:b.txt", "x");                     // row 1, walk order
  write_text(root / "back\\slash" / "inner.txt", "x");   // row 1, and not entered
  write_text(root / "tab\tname", "x");                   // row 1
  // Rows 3 to 5 go file by file: Q's path problem comes before q's three.
  const std::string tail(230, 'p');
  // Q/ plus 230 bytes is 232, and with "shop-api" and a slash 241, one byte over the longest
  // accepted length.
  write_text(root / "Q" / tail, "x");
  // Breaks three rules at once: same path as Q's but for case, one byte too large, and too long.
  // They are reported in that order, and the case clash is put on q because Q sorts first.
  write_text(root / "q" / tail, std::string(kMaxFileBytes + 1, 'q'));
  for (int i = 0; i < 280; ++i) write_text(root / "many" / fmt::format("f{:03}", i), "x");
  // These come to exactly 20 MiB, which is still allowed; the bytes of the other files push the
  // total over the limit. None of them is too large by itself, so they add no problems of their
  // own.
  for (int i = 0; i < 20; ++i) write_text(root / "zbig" / fmt::format("b{:02}", i), std::string(kMaxFileBytes, 'z'));
  // The starter lists a file that the project lacks, which brings up the last problem in the list.
  const StarterMap starter = {{"varnex.json", sha256_hex("{}")}};

  auto scan = scan_project_folder(root, "shop-api", starter);
  ASSERT_TRUE(scan) << error_message(scan.error());
  // The 302 files are Q's, q's, 280 in many and 20 in zbig. Entries with a refused name are
  // reported but not counted.
  const std::vector<std::string> expected = {
      "The name a:b.txt holds \\, : or a control character. Rename it and check again.",
      "The name back\\slash holds \\, : or a control character. Rename it and check again.",
      "A file name in the project is not valid text. Rename it and check again.",
      "The name tab\tname holds \\, : or a control character. Rename it and check again.",
      fmt::format("The path Q/{} is too long.", tail),
      fmt::format("Two files differ only by letter case (q/{}). Rename one.", tail),
      fmt::format("q/{} is larger than 1 MB. Remove large data or generated files.", tail),
      fmt::format("The path q/{} is too long.", tail),
      "The project has 302 files after caches are left out; the limit is 300.",
      "The project is larger than 20 MB. Leave out virtual environments, caches and build output.",
      "varnex.json is missing from the top of the project folder. Restore it from the starter.",
  };
  EXPECT_EQ(scan->problems, expected);
  // The folder with the backslash is reported once under its own name, and its inner.txt must not
  // slip into the included files.
  for (const auto& file : scan->included) EXPECT_FALSE(file.path.starts_with("back")) << file.path;
}

TEST_F(Scan, AnEmptyFolderHasOnlyTheMissingStarterFiles) {
  std::filesystem::create_directories(project());
  // Both files are missing and both are listed as removed, sorted by path, but varnex.json alone
  // is also a problem.
  auto scan = scan_project_folder(project(), "shop-api", {{"varnex.json", "d1"}, {"src/a.py", "d2"}});
  ASSERT_TRUE(scan);
  EXPECT_EQ(json::to_json_text(*scan),
            R"({"root":"shop-api","included":[],"excluded":[],"removedFromStarter":["src/a.py","varnex.json"],)"
            R"("totalBytes":0,"problems":["varnex.json is missing from the top of the project folder. Restore it from the starter."]})");
}

TEST_F(Scan, AMissingFolderIsNotFound) {
  write_text(temp / "file", "x");
  // A plain file in the folder's place gets the same answer as nothing at all: an error, not an
  // empty scan that would look like a project with its files deleted.
  for (const auto& path : {temp / "nowhere", temp / "file"}) {
    auto scan = scan_project_folder(path, "shop-api", {});
    ASSERT_FALSE(scan);
    EXPECT_EQ(error_message(scan.error()),
              "file not found: the project folder for this task (prepare it again from the setup step)");
  }
}

// Packing and the change test read through this: a FIFO would block and a
// link could pull a file from elsewhere into the archive.
TEST_F(Scan, ProjectFilesAreReadOnlyAsRegularFilesNotThroughLinks) {
  write_text(temp / "outside.txt", "elsewhere");
  std::filesystem::create_directories(project());
  // No process has the other end open, so a plain blocking open for reading would hang the test
  // instead of failing it.
  ASSERT_EQ(::mkfifo((project() / "held").c_str(), 0644), 0);
  auto folder = open_project_folder(project(), kMissingProjectFolder);
  ASSERT_TRUE(folder);
  auto read = read_project_file(folder->get(), "held", 10);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind(), ErrorKind::Io);
  std::filesystem::create_symlink(temp / "outside.txt", project() / "key.txt");
  // The target's nine bytes fit the limit of 10, so size cannot be what stops the read. The folder
  // was opened before the link was made, and the lookup through its descriptor still finds the new
  // entry.
  auto linked = read_project_file(folder->get(), "key.txt", 10);
  ASSERT_FALSE(linked);
  // ELOOP is the answer for a link in the file's own place; a link in place of a folder gives
  // ENOTDIR, as the swap test below expects.
  EXPECT_EQ(linked.error(), io_error_from_errno(ELOOP));
}

// A folder of the project swapped for a link to an outside folder while a
// scan, a pack or a hash runs (at the step named): every folder is opened
// relative to its parent without following a link, so the operation fails
// instead of reading what the link leads to.
TEST_F(Scan, AFolderSwappedForALinkMidwayIsNeverFollowed) {
  namespace fs = std::filesystem;
  const fs::path outside = temp / "outside";
  // Uses the same file names as src, so an operation that followed the link would find what it
  // looks for and succeed.
  write_text(outside / "app.py", "outside app");
  write_text(outside / "key.txt", "outside secret");
  // The starter digest fits the outside content, not the "inside" text in the project. A scan that
  // followed the link would therefore report src/key.txt as unchanged.
  const std::vector<std::pair<std::string, std::string>> starter = {{"src/key.txt", "outside secret"}};
  struct Case {
    const char* operation;
    std::string step;  // the path whose step swaps "src"
    // What the operation got, or its failure.
    std::function<Result<std::string>(int project_fd, const ProjectStepHook& hook)> run;
  };
  // Runs without the hook, so the pack case gets a complete scan of the intact tree and the swap
  // falls within the packing itself.
  const auto scanned = [&](int fd) { return scan_project_folder_at(fd, "shop-api", starter_map(local(starter))); };
  const Case cases[] = {
      {"scan", "src",
       [&](int fd, const ProjectStepHook& hook) -> Result<std::string> {
         auto scan = scan_project_folder_at(fd, "shop-api", starter_map(local(starter)), hook);
         if (!scan) return fail(scan.error());
         return json::to_json_text(*scan);
       }},
      {"pack", "src/app.py",
       [&](int fd, const ProjectStepHook& hook) -> Result<std::string> {
         auto scan = scanned(fd);
         if (!scan) return fail(scan.error());
         return pack_project_archive_at(fd, *scan, clock, hook);
       }},
      {"hash", "src/app.py",
       [&](int fd, const ProjectStepHook& hook) -> Result<std::string> {
         // Two files in the same folder are asked for, with the swap at the first, so the second
         // must not be read through the link either.
         auto hashed = hash_project_files_at(fd, {"src/app.py", "src/key.txt"}, hook);
         if (!hashed) return fail(hashed.error());
         std::string digests;
         // Joins the digests into text so that an unexpected success can be printed by the check
         // below.
         for (const auto& file : *hashed) digests += file.sha256 + " ";
         return digests;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    // The previous case left src as a link. remove_all deletes the link and not its target, so the
    // outside files survive for the next case.
    fs::remove_all(project());
    write_text(project() / "varnex.json", "{}");
    write_text(project() / "src" / "app.py", "print(1)");
    write_text(project() / "src" / "key.txt", "inside");
    auto folder = open_project_folder(project(), kMissingProjectFolder);
    ASSERT_TRUE(folder) << error_message(folder.error());
    bool swapped = false;
    const ProjectStepHook swap = [&](const std::string& relative) {
      // Swaps once at most. If the step came round again, src would already be the link and
      // renaming it onto the real folder would fail.
      if (swapped || relative != c.step) return;
      swapped = true;
      // The real folder is moved aside, not deleted, so its files still exist and a plain missing
      // folder is not what the operation meets.
      fs::rename(project() / "src", project() / "src.real");
      fs::create_directory_symlink(outside, project() / "src");
    };
    auto got = c.run(folder->get(), swap);
    // Without this a step name that is never reached would leave the tree intact and the case
    // would test nothing.
    EXPECT_TRUE(swapped);
    // The streamed value is evaluated only when the check fails, which is when got holds a result,
    // so the dereference is valid.
    EXPECT_FALSE(got) << *got;
    if (!got) {
      EXPECT_EQ(got.error(), io_error_from_errno(ENOTDIR));
    }
  }
}

// A same-device bind mount inside the project shows another folder's
// files: it is left out as a link and never entered.
TEST_F(Scan, ABindMountIsLeftOutAsALink) {
  write_text(temp / "outside" / "key.txt", "outside secret");
  write_text(project() / "varnex.json", "{}");
  // Being on the same device, the mount cannot be told from an ordinary folder by comparing device
  // numbers.
  VARNEX_BIND_MOUNT_OR_SKIP(mounted, temp / "outside", project() / "data");
  auto scan = scan_project_folder(project(), "shop-api", {});
  ASSERT_TRUE(scan) << error_message(scan.error());
  // Listed as "data" without a slash, in the way links are and skipped folders are not.
  EXPECT_EQ(found(*scan), (Found{{"varnex.json"}, {{"data", Reason::link}}}));
}

TEST_F(Scan, StopsAtTheTwentyThousandthEntry) {
  struct StopCase {
    int files_in_a;
    bool stopped;
  };
  // "a" and "node_modules" count as entries, the files inside the skipped
  // folder do not; "z.txt" is the 20,000th entry in the first tree.
  for (const StopCase c : {StopCase{19'997, true}, StopCase{19'996, false}}) {
    SCOPED_TRACE(c.files_in_a);
    const auto root = temp / fmt::format("stop{}", c.files_in_a);
    std::filesystem::create_directories(root / "a");
    for (int i = 0; i < c.files_in_a; ++i) {
      // The temporary stream creates an empty file and closes it at once. Five digits keep the
      // names the same width.
      std::ofstream(root / "a" / fmt::format("{:05}", i));
    }
    // Were these 50 counted, the second tree would go past 20,000 as well and stop, which its case
    // rules out.
    for (int i = 0; i < 50; ++i) write_text(root / "node_modules" / fmt::format("{}", i), "x");
    write_text(root / "z.txt", "x");
    auto scan = scan_project_folder(root, "shop-api", {});
    ASSERT_TRUE(scan);
    // z.txt sorts last, so it is the entry lost when the scan stops: 19,997 files are included in
    // the first tree, and 19,996 + 1 in the second. The files found before the stop are kept.
    EXPECT_EQ(scan->included.size(), static_cast<std::size_t>(c.files_in_a) + (c.stopped ? 0 : 1));
    EXPECT_EQ(scan->excluded.size(), 1U);
    const std::string entries =
        "The project folder has more than 20000 entries. Remove dependency or data folders and check again.";
    // Both trees have problems, since each is far beyond 300 files. What differs is the first one:
    // the entry message leads only when the scan stopped.
    ASSERT_FALSE(scan->problems.empty());
    EXPECT_EQ(scan->problems.front() == entries, c.stopped);
  }
}

}  // namespace
}  // namespace varnex::task::handin
