#include "collect/scan.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "collect/scan_tree.hpp"
#include "support/bind_mount.hpp"
#include "support/files.hpp"
#include "support/unprivileged.hpp"

namespace varnex::collect {
namespace {

using namespace std::chrono_literals;
using testing::Tree;
using testing::scan_lines;
using Lines = std::vector<std::string>;

struct TreeCase {
  std::string name;
  std::function<void(const Tree&)> build;
  Lines expected;
};

class ScanTree : public ::testing::TestWithParam<TreeCase> {};

TEST_P(ScanTree, ListsWhatTheWalkOffers) {
  Tree tree;
  GetParam().build(tree);
  EXPECT_EQ(scan_lines(tree), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScanTree,
    ::testing::Values(
        TreeCase{"Empty", [](const Tree&) {}, {}},
        TreeCase{"DependencyFolderAtDepthAndOtherCase",
                 [](const Tree& tr) {
                   tr.add("a/b/node_modules/x.js");
                   tr.add("Node_Modules/y.js");
                   tr.add("a/keep.txt", "keep");
                 },
                 {"F Node_Modules/y.js 1", "F a/keep.txt 4",
                  "S a/b/node_modules/ dependency_or_build | folder not read"}},
        TreeCase{"AiToolFoldersAndTranscripts",
                 [](const Tree& tr) {
                   tr.add(".Claude/x.md");
                   tr.add(".CLAUDE/x.md");
                   tr.add(".aider.tags.cache.v3/x");
                   tr.add("chat-history/x");
                   tr.add(".aider.chat.history.md");
                   tr.add("notes.chat.history.md");
                   tr.add(".Aider-log");
                   tr.add(".aider");  // a file named like a tool folder is just a file
                   tr.add("claude.md");
                   tr.add("docs/.aider.chat.history.md");
                   tr.add("docs/guide.md");
                 },
                 {"F .aider 1", "F claude.md 1", "F docs/guide.md 1", "S .Aider-log ai_transcripts",
                  "S .CLAUDE/ ai_transcripts | folder not read", "S .Claude/ ai_transcripts | folder not read",
                  "S .aider.chat.history.md ai_transcripts",
                  "S .aider.tags.cache.v3/ ai_transcripts | folder not read",
                  "S chat-history/ ai_transcripts | folder not read", "S notes.chat.history.md ai_transcripts",
                  "S docs/.aider.chat.history.md ai_transcripts"}},
        TreeCase{"TargetPrefixOnlyBesideCargoToml",
                 [](const Tree& tr) {
                   tr.add("a/Cargo.toml");
                   tr.add("a/target-release/x");
                   tr.add("b/target-release/x");
                   tr.add("b/target/x");
                   tr.add("b/cmake-build-debug/x");
                   tr.add("b/.next-cache/x");
                   tr.add("c/Cargo.toml/f");
                   tr.add("c/target-x/y");
                 },
                 {"F a/Cargo.toml 1", "F b/target-release/x 1", "F c/Cargo.toml/f 1",
                  "S a/target-release/ dependency_or_build | folder not read",
                  "S b/.next-cache/ dependency_or_build | folder not read",
                  "S b/cmake-build-debug/ dependency_or_build | folder not read",
                  "S b/target/ dependency_or_build | folder not read",
                  "S c/target-x/ dependency_or_build | folder not read"}},
        TreeCase{"CoverageReportFolders",
                 [](const Tree& tr) {
                   tr.add("p1/coverage/lcov.info");
                   tr.add("p2/coverage/index.html");
                   tr.add("p2/coverage/base.css");
                   tr.add("p3/coverage/app.py");
                   tr.add("p4/coverage/");
                   tr.add("p5/Coverage/lcov.info");
                   tr.add("p7/coverage/sub/");
                   tr.add("p7/coverage/notes.txt");
                   tr.add("p8/coverage/sorter.js");
                   tr.add("p8/coverage/readme");
                   tr.link("p9/coverage/lcov.info", "/nonexistent");  // a link is not a file of the report
                 },
                 {"F p3/coverage/app.py 1", "F p5/Coverage/lcov.info 1", "F p7/coverage/notes.txt 1",
                  "S p1/coverage/ dependency_or_build | folder not read",
                  "S p2/coverage/ dependency_or_build | folder not read",
                  "S p8/coverage/ dependency_or_build | folder not read",
                  "S p9/coverage/lcov.info symlink | link not followed"}},
        TreeCase{"IgnoreRulesPruneFoldersNeverFiles",
                 [](const Tree& tr) {
                   tr.add(".gitignore", "logs\n*.tmp\n");
                   tr.add("x.tmp");
                   tr.add("keep.tmp/y");
                   tr.add("logs/a");
                   tr.add("public/d");
                   tr.add("src/.varnexignore", "public/\n");
                   tr.add("src/public/c");
                   tr.add("src/logs/b");
                 },
                 {"F .gitignore 11", "F x.tmp 1", "F public/d 1", "F src/.varnexignore 8",
                  "S keep.tmp/ ignored | .gitignore: *.tmp", "S logs/ ignored | .gitignore: logs",
                  "S src/logs/ ignored | .gitignore: logs", "S src/public/ ignored | src/.varnexignore: public/"}},
        TreeCase{"AFoldersOwnRulesApplyBelowIt",
                 [](const Tree& tr) {
                   tr.add("a/.gitignore", "a\n");
                   tr.add("a/a/x");
                   tr.add("a/b/a/y");
                 },
                 {"F a/.gitignore 2", "S a/a/ ignored | a/.gitignore: a", "S a/b/a/ ignored | a/.gitignore: a"}},
        TreeCase{"NegationInADeeperFolder",
                 [](const Tree& tr) {
                   tr.add(".gitignore", "gen\n");
                   tr.add("src/.gitignore", "!gen\n");
                   tr.add("gen/x");
                   tr.add("src/gen/y");
                 },
                 {"F .gitignore 4", "F src/.gitignore 5", "F src/gen/y 1", "S gen/ ignored | .gitignore: gen"}},
        TreeCase{"ExcludedNamesComeBeforeIgnoreRules",
                 [](const Tree& tr) {
                   tr.add(".gitignore", "build\n!dist\n");
                   tr.add("build/x");
                   tr.add("dist/y");
                 },
                 {"F .gitignore 12", "S build/ dependency_or_build | folder not read",
                  "S dist/ dependency_or_build | folder not read"}},
        TreeCase{"LinksAreReportedNotFollowed",
                 [](const Tree& tr) {
                   tr.add("target.txt");
                   tr.add("sub/x");
                   tr.link("lf", "target.txt");
                   tr.link("ld", "sub");
                   tr.link("out", "/tmp");
                   tr.link("dangling", "missing");
                 },
                 {"F target.txt 1", "F sub/x 1", "S dangling symlink | link not followed",
                  "S ld symlink | link not followed", "S lf symlink | link not followed",
                  "S out symlink | link not followed"}},
        TreeCase{"UnsafeNames",
                 [](const Tree& tr) {
                   tr.add("a\tb");
                   tr.add("bad\xff");
                   tr.add("back\\slash");
                   tr.add("del\x7f/");
                   tr.add("ok");
                 },
                 {"F ok 1", "S a?b unsafe_path", "S back\\slash unsafe_path", "S bad\uFFFD unsafe_path",
                  "S del? unsafe_path"}},
        TreeCase{"EntriesInUtf16Order",
                 [](const Tree& tr) {
                   for (const char* name : {"b", "a", "B", "aa", "\uE000", "\U00010000", "\u00e9"}) tr.add(name);
                 },
                 {"F B 1", "F a 1", "F aa 1", "F b 1", "F \u00e9 1", "F \U00010000 1", "F \uE000 1"}},
        TreeCase{"FoldersLevelByLevel",
                 [](const Tree& tr) {
                   tr.add("b/z/deep");
                   tr.add("a/y/deep");
                   tr.add("a/top");
                   tr.add("root");
                 },
                 {"F root 1", "F a/top 1", "F a/y/deep 1", "F b/z/deep 1"}},
        TreeCase{"GitAttributesPaths",
                 [](const Tree& tr) {
                   tr.add(".gitattributes", "* text\n");
                   tr.add("docs/.gitattributes", "*.md text\n");
                   tr.add("docs/.GitAttributes");
                 },
                 {"F .gitattributes 7", "F docs/.GitAttributes 1", "F docs/.gitattributes 10", "A .gitattributes",
                  "A docs/.gitattributes"}},
        TreeCase{"ExcludedNamesCompareWhole",
                 [](const Tree& tr) {
                   tr.add("venv/x");
                   tr.add("venvs/x");
                   tr.add(".git/HEAD");
                   tr.add("Target/x");
                   tr.add("storybook-static/x");
                   tr.add("_build/x");
                 },
                 {"F Target/x 1", "F venvs/x 1", "S .git/ dependency_or_build | folder not read",
                  "S _build/ dependency_or_build | folder not read",
                  "S storybook-static/ dependency_or_build | folder not read",
                  "S venv/ dependency_or_build | folder not read"}}),
    [](const auto& param_info) { return param_info.param.name; });

// --- the coverage verdict does not depend on the listing order ----------------------------

struct CoveragePair {
  std::string marker, other;
  bool report;  // as decided in UTF-16 order of the lower-cased names
};

class CoverageOrder : public ::testing::TestWithParam<CoveragePair> {};

TEST_P(CoverageOrder, NamesAreExaminedSorted) {
  for (bool marker_first : {true, false}) {
    Tree tree;
    tree.add("coverage/");
    tree.add("coverage/" + (marker_first ? GetParam().marker : GetParam().other));
    tree.add("coverage/" + (marker_first ? GetParam().other : GetParam().marker));
    EXPECT_EQ(is_coverage_report_folder(tree / "coverage"), GetParam().report)
        << GetParam().marker << " + " << GetParam().other << (marker_first ? " (marker made first)" : "");
  }
}

// Several pairs, so that whatever order the file system lists them in, some
// come marker first and some source first.
INSTANTIATE_TEST_SUITE_P(Pairs, CoverageOrder,
                         ::testing::Values(CoveragePair{"lcov.info", "app.py", false},
                                           CoveragePair{"lcov.info", "z.py", true},
                                           CoveragePair{"clover.xml", "main.go", true},
                                           CoveragePair{"coverage-final.json", "lib.rs", true},
                                           CoveragePair{"coverage-summary.json", "index.ts", true},
                                           CoveragePair{"cobertura-coverage.xml", "util.c", true},
                                           CoveragePair{"Clover.XML", "a.js", false},
                                           CoveragePair{"index.html", "a.js", false},
                                           CoveragePair{"styles.css", "z.scss", false}));

TEST(Coverage, ExtensionsAndMissingFolder) {
  Tree tree;
  tree.add("c1/.json");  // a name whose only "." is its first character has no extension
  tree.add("c2/report.LCOV");
  tree.add("c3/Makefile");
  EXPECT_FALSE(is_coverage_report_folder(tree / "c1"));
  EXPECT_TRUE(is_coverage_report_folder(tree / "c2"));
  EXPECT_FALSE(is_coverage_report_folder(tree / "c3"));
  EXPECT_FALSE(is_coverage_report_folder(tree / "missing"));
}

// --- predicates ------------------------------------------------------------------------

struct PathCase {
  const char* path;
  bool transcript;
};

class TranscriptPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(TranscriptPath, Decides) { EXPECT_EQ(is_ai_transcript_path(GetParam().path), GetParam().transcript) << GetParam().path; }

INSTANTIATE_TEST_SUITE_P(Table, TranscriptPath,
                         ::testing::Values(PathCase{".claude/notes/x.md", true},
                                           PathCase{"docs/.aider.chat.history.md", true},
                                           PathCase{"docs/claude.md", false}, PathCase{"a/.CODEX/b", true},
                                           PathCase{"a/.aider-x/b", true}, PathCase{".claude", false},
                                           PathCase{".chat.history.md", true},
                                           PathCase{"a/chat.history.md", false},
                                           PathCase{".aider.", true}, PathCase{".aider", false},
                                           PathCase{"src/agent-transcripts/x", true}));

TEST(Predicates, NamesAndTable) {
  EXPECT_EQ(excluded_folder_names().size(), 60U);
  EXPECT_TRUE(is_excluded_folder("node_modules", false));
  EXPECT_FALSE(is_excluded_folder("Node_Modules", false));
  EXPECT_TRUE(is_excluded_folder("target-x", true));
  EXPECT_FALSE(is_excluded_folder("target-x", false));
  EXPECT_TRUE(is_excluded_folder(".next-", false));
  EXPECT_TRUE(is_ai_tool_folder(".Windsurf"));
  EXPECT_TRUE(is_ai_tool_folder(".aider.x"));
  EXPECT_FALSE(is_ai_tool_folder("claude"));
  EXPECT_TRUE(is_ai_transcript_file(".Aider-log"));
  EXPECT_FALSE(is_ai_transcript_file(".aider"));
}

// --- limits ----------------------------------------------------------------------------

TEST(Limits, DepthFortyIsEnteredFortyOneIsReported) {
  Tree tree;
  std::string path40;
  for (int i = 0; i < 40; ++i) path40 += (i ? "/d" : "d");
  tree.add(path40 + "/f");
  tree.add(path40 + "/d/g");
  const Lines lines = scan_lines(tree);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "F " + path40 + "/f 1");
  EXPECT_EQ(lines.back(), "S " + path40 + "/d/ over_limit | nested too deeply");
  EXPECT_EQ(lines.size(), 2U);
}

TEST(Limits, PathsLongerThanTheSystemTakesWhole) {
  Tree tree;
  std::vector<std::string> parts(30, std::string(200, 'n'));
  tree.deep(parts);
  std::string rel;
  for (const auto& part : parts) rel += part + "/";
  EXPECT_EQ(scan_lines(tree), (Lines{"F " + rel + "f 0"}));
}

TEST(Limits, EveryListedEntryCountsButNotInsidePrunedFolders) {
  Tree tree;
  for (int i = 0; i < 5; ++i) tree.add("node_modules/m" + std::to_string(i));
  tree.add("a");
  tree.add("link-target");
  tree.link("l", "a");  // skipped entries count too
  EXPECT_EQ(scan_lines(tree, 4).size(), 4U);
  EXPECT_EQ(scan_lines(tree, 3), (Lines{"error The folder has more than 3 entries outside dependency folders. "
                                        "Choose a smaller folder."}));
}

TEST(Limits, AFolderLargerThanOneReadOfTheListingIsListedWhole) {
  // Long names, so the listing takes several reads from the system.
  Tree tree;
  Lines expected;
  for (int i = 0; i < 3000; ++i) {
    const std::string name = fmt::format("{:04}-{}", i, std::string(120, 'n'));
    tree.add("big/" + name);
    expected.push_back("F big/" + name + " 1");
  }
  EXPECT_EQ(scan_lines(tree), expected);
}

// --- where a folder really lies ------------------------------------------------------------

TEST(Place, FoldersOfARootReachedThroughALinkLieOutsideIt) {
  // The root is handed over as a path through a link, so the real path of
  // each sub-folder is not under it: they are reported, their files never
  // listed, while the root's own files are.
  Tree tree;
  tree.add("a.txt");
  tree.add("sub/b.txt");
  tree.add("deeper/c/d.txt");
  const std::filesystem::path alias = tree.root().parent_path() / "alias";
  std::filesystem::create_directory_symlink(tree.root().parent_path(), alias);
  auto scanned = scan_project(alias / tree.root().filename(), kCollectMaxEntries, kCollectMaxDepth);
  ASSERT_TRUE(scanned) << scanned.error().message;
  EXPECT_EQ(testing::listing_lines(*scanned), (Lines{"F a.txt 1", "S deeper/ outside_root", "S sub/ outside_root"}));
}

// --- what lies outside the project ---------------------------------------------------------

// A project beside an outside folder that links, a swap at a chosen step of
// the walk, FIFOs and a bind mount try to bring into the listing: no case
// lists anything of it, and it stays as it was.
TEST(Outside, NothingOutsideTheProjectIsListed) {
  namespace fs = std::filesystem;
  struct Case {
    std::string name;
    std::function<void(const Tree&, const fs::path& outside)> plant;
    // The folder (below the project) swapped for a link to the outside
    // folder just before the walk opens `swap_at`; "" for none.
    std::string swap_at, swapped;
    bool mount = false;  // the outside folder bind-mounted at "data"
    std::string root;    // the scan's root below the project's parent; "" for the project
    Lines expected;
  };
  const auto files = [](const Tree& tr, const fs::path&) {
    tr.add("a/b/inside.txt", "in");
    tr.add("a/top.txt");
  };
  const std::vector<Case> cases = {
      {"links to the outside folder and into it",
       [](const Tree& tr, const fs::path& outside) {
         tr.add("keep.txt");
         tr.link("out", outside.string());
         tr.link("sub/key-link", (outside / "b" / "key.txt").string());
       },
       "", "", false, "",
       {"F keep.txt 1", "S out symlink | link not followed", "S sub/key-link symlink | link not followed"}},
      {"a link at the root", [](const Tree&, const fs::path&) {}, "", "", false, "root-link",
       {"error {root}/root-link could not be read: Not a directory (os error 20)"}},
      {"a parent swapped for a link before a folder below it is opened", files, "a/b", "a", false, "",
       {"F a/top.txt 1", "F a/b/inside.txt 2"}},
      {"the folder itself swapped before it is opened", files, "a", "a", false, "",
       {"error {root}/project/a could not be read: Not a directory (os error 20)"}},
      {"FIFOs",
       [](const Tree& tr, const fs::path&) {
         tr.add("sub/");
         tr.fifo("sub/pipe");
         tr.fifo(".varnexignore");
       },
       "", "", false, "", {"S .varnexignore unreadable", "S sub/pipe unreadable"}},
      {"a bind mount of the outside folder", [](const Tree& tr, const fs::path&) { tr.add("keep.txt"); }, "", "",
       true, "", {"F keep.txt 1", "S data/ outside_root"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree tree;
    const fs::path parent = tree.root().parent_path();
    const fs::path outside = parent / "outside";
    tree.add("../outside/b/key.txt", "outside secret");
    tree.add("../outside/.gitignore", "*\n");
    fs::create_directory_symlink(tree.root(), parent / "root-link");
    c.plant(tree, outside);
    std::optional<testing_support::BindMount> mount;
    if (c.mount) {
      mount.emplace(outside, tree / "data");
      if (!mount->made()) {
        if (testing_support::running_in_ci()) ADD_FAILURE() << "no bind mount: " << mount->why();
        else std::printf("skipped (no bind mount, needs root): %s\n", mount->why().c_str());
        continue;
      }
    }
    std::atomic<bool> swapped = false;
    ScanOptions options;
    if (!c.swap_at.empty()) {
      options.before_entering = [&](const std::string& relative) {
        if (relative != c.swap_at || swapped.exchange(true)) return;
        fs::rename(tree / c.swapped, parent / "moved-aside");
        fs::create_directory_symlink(outside, tree / c.swapped);
      };
    }
    auto scanned = scan_project(c.root.empty() ? tree.root() : parent / c.root, kCollectMaxEntries,
                                kCollectMaxDepth, options);
    Lines expected;
    for (const std::string& line : c.expected) {
      expected.push_back(line.starts_with("error ") ? fmt::format(fmt::runtime(line), fmt::arg("root", parent.string()))
                                                   : line);
    }
    EXPECT_EQ(scanned ? testing::listing_lines(*scanned) : Lines{"error " + scanned.error().message}, expected);
    EXPECT_EQ(swapped.load(), !c.swap_at.empty());
    EXPECT_EQ(testing_support::slurp(outside / "b" / "key.txt"), "outside secret");
  }
}

// --- entries that are neither files, folders nor links ----------------------------------

TEST(SpecialFiles, FifosAndSocketsAreUnreadableAndNeverStallTheScan) {
  Tree tree;
  tree.fifo(".gitignore");
  tree.fifo("pipe");
  tree.socket("sock");
  tree.add("sub/.varnexignore/");  // a folder of that name gives no rules
  tree.add("sub/x");
  auto scanned = std::async(std::launch::async, [&tree] { return scan_lines(tree); });
  if (scanned.wait_for(20s) != std::future_status::ready) {
    const int writer = ::open((tree / ".gitignore").c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
    FAIL() << "the scan waited on a FIFO";
  }
  EXPECT_EQ(scanned.get(), (Lines{"F sub/x 1", "S .gitignore unreadable", "S pipe unreadable", "S sock unreadable"}));
}

// --- a folder that cannot be listed -------------------------------------------------------

// The scan's answer for `tree` as an ordinary user, who may not list every
// folder.
std::string scan_as_unprivileged(const Tree& tree) {
  return testing_support::run_unprivileged([&] {
    auto scanned = scan_project(tree.root(), kCollectMaxEntries, kCollectMaxDepth);
    return scanned ? std::string("no error")
                   : (scanned.error().kind == ScanError::Kind::RootRefused ? "root_refused: " : "too_many_entries: ") +
                         scanned.error().message;
  });
}

TEST(Unlistable, SubFolderFailsTheWholeScan) {
  Tree tree;
  tree.add("a/x");
  tree.add("b/locked/secret");
  tree.add("c/y");
  // The unprivileged user must reach the project folder itself.
  const auto open = std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                    std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                    std::filesystem::perms::others_exec;
  std::filesystem::permissions(tree.root().parent_path(), open);
  std::filesystem::permissions(tree.root(), open);
  std::filesystem::permissions(tree / "b/locked", std::filesystem::perms::none);
  EXPECT_EQ(scan_as_unprivileged(tree), "root_refused: " + (tree / "b/locked").string() +
                                            " could not be read: Permission denied (os error 13)");
  std::filesystem::permissions(tree / "b/locked", std::filesystem::perms::owner_all);
}

TEST(Unlistable, MissingRoot) {
  auto scanned = scan_project("/nonexistent-project-folder", kCollectMaxEntries, kCollectMaxDepth);
  ASSERT_FALSE(scanned);
  EXPECT_EQ(scanned.error().kind, ScanError::Kind::RootRefused);
  EXPECT_EQ(scanned.error().message,
            "/nonexistent-project-folder could not be read: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace varnex::collect
