#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <functional>
#include <sstream>

#include "git_fixture.hpp"
#include "git_state/detail/repository.hpp"
#include "git_state/git_state.hpp"
#include "records/json/json.hpp"

namespace varnex {
namespace {

namespace fs = std::filesystem;
using git_fixture::Sandbox;
using git_fixture::trim;
using git_fixture::write_file;

const std::string kBasis(git_state::kDirtyBasis);

std::string not_compared_basis(const std::string& reason) { return kBasis + " Not compared: " + reason + "."; }

// A repository with one commit of two files under "pkg/".
fs::path committed(const Sandbox& box, const std::string& name = "r") {
  const fs::path repo = box.init(name);
  write_file(repo / "pkg" / "a.txt", "a\n");
  write_file(repo / "pkg" / "b.txt", "b\n");
  write_file(repo / "top.txt", "top\n");
  box.git(repo, {"add", "."});
  box.git(repo, {"commit", "-q", "-m", "one"});
  return repo;
}

std::string head_commit(const Sandbox& box, const fs::path& dir) {
  return trim(box.git(dir, {"rev-parse", "-q", "--verify", "HEAD"}));
}

TEST(DirtyBasis, IsTheFixedText) { EXPECT_EQ(git_state::kDirtyBasis.size(), 164u); }

// Each fixture: made by git (or by hand where git cannot make it), read
// from `project`, and the answer expected.
struct Fixture {
  const char* name;
  // Makes the repository; returns the project folder and the expected answer.
  std::function<std::pair<fs::path, GitReading>(const Sandbox&)> make;
  std::vector<std::string> selected = {};
  std::vector<std::string> attribute_paths = {};
};

GitRead clean(std::string layout, HeadState head, std::string subdir, std::uint64_t untracked = 0) {
  GitRead r;
  r.layout = std::move(layout);
  r.head = std::move(head);
  r.subdir = std::move(subdir);
  r.dirtyBasis = kBasis;
  r.dirty = untracked > 0 ? nlohmann::json(true) : nlohmann::json("unknown");
  r.worktreeVsIndex = WorktreeVsIndex::Matches;
  r.untrackedIncluded = untracked;
  return r;
}

GitRead unread(std::string layout, HeadState head, std::string subdir, const std::string& reason) {
  GitRead r;
  r.layout = std::move(layout);
  r.head = std::move(head);
  r.subdir = std::move(subdir);
  r.dirtyBasis = not_compared_basis(reason);
  return r;
}

TEST(ReadGitState, FixturesFromRealGit) {
  const std::vector<Fixture> fixtures = {
      {"no repository",
       [](const Sandbox& box) {
         fs::create_directories(box / "plain" / "x");
         return std::pair{box / "plain" / "x", GitReading(GitNotFound{})};
       }},
      {"git init only",
       [](const Sandbox& box) {
         const fs::path repo = box.init("r");
         write_file(repo / "a.txt", "a");
         return std::pair{repo, GitReading(clean("standard", BranchHead{"main", std::nullopt}, "", 2))};
       },
       {"a.txt", "b.txt"}},
      {"a commit, project two levels down",
       [](const Sandbox& box) {
         const fs::path repo = committed(box);
         write_file(repo / "pkg" / "deep" / "c.txt", "c\n");
         box.git(repo, {"add", "."});
         box.git(repo, {"commit", "-q", "-m", "two"});
         return std::pair{repo / "pkg" / "deep",
                          GitReading(clean("standard", BranchHead{"main", head_commit(box, repo)}, "pkg/deep", 1))};
       },
       {"c.txt", "C.txt"}},
      {"checkout --detach",
       [](const Sandbox& box) {
         const fs::path repo = committed(box);
         box.git(repo, {"checkout", "-q", "--detach"});
         return std::pair{repo / "pkg", GitReading(clean("standard", DetachedHead{head_commit(box, repo)}, "pkg"))};
       },
       {"a.txt", "b.txt"}},
      {"pack-refs --all",
       [](const Sandbox& box) {
         const fs::path repo = committed(box);
         box.git(repo, {"pack-refs", "--all"});
         if (fs::exists(repo / ".git" / "refs" / "heads" / "main")) throw std::runtime_error("loose ref left");
         return std::pair{repo, GitReading(clean("standard", BranchHead{"main", head_commit(box, repo)}, ""))};
       }},
      {"worktree add",
       [](const Sandbox& box) {
         const fs::path repo = committed(box);
         box.git(repo, {"worktree", "add", "-q", "-b", "side", (box / "wt").string()});
         return std::pair{box / "wt" / "pkg",
                          GitReading(clean("worktree", BranchHead{"side", head_commit(box, box / "wt")}, "pkg"))};
       }},
      {"init --separate-git-dir",
       [](const Sandbox& box) {
         fs::create_directories(box / "sep");
         box.git(box / "sep", {"init", "-q", "-b", "main", "--separate-git-dir", (box / "store.git").string()});
         return std::pair{box / "sep", GitReading(clean("gitfile", BranchHead{"main", std::nullopt}, ""))};
       }},
      {"submodule, project inside",
       [](const Sandbox& box) {
         const fs::path lib = committed(box, "lib");
         const fs::path repo = committed(box, "super");
         box.git(repo, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", lib.string(), "sub"});
         return std::pair{repo / "sub" / "pkg",
                          GitReading(GitUnsupported{"core_worktree",
                                                    "core.worktree relocates the working tree; it is not followed."})};
       }},
      {".git a link",
       [](const Sandbox& box) {
         const fs::path repo = committed(box);
         fs::create_directories(box / "linked");
         fs::create_directory_symlink(repo / ".git", box / "linked" / ".git");
         return std::pair{box / "linked",
                          GitReading(GitUnsupported{"symlinked_git_dir", ".git is a link; links are not followed."})};
       }},
      {".git a file without gitdir",
       [](const Sandbox& box) {
         write_file(box / "nogitdir" / ".git", "\n\nGITDIR: ../r/.git\ngitdir:   \n");
         return std::pair{box / "nogitdir",
                          GitReading(GitUnsupported{"gitfile_unreadable", ".git is a file without a gitdir line."})};
       }},
      {".git file naming nowhere",
       [](const Sandbox& box) {
         write_file(box / "nowhere" / ".git", "gitdir: ../missing.git\n");
         return std::pair{box / "nowhere", GitReading(GitUnsupported{"gitfile_target_missing",
                                                                     "The gitdir named by the .git file was not found."})};
       }},
      {"gitdir on a later line, relative with ..",
       [](const Sandbox& box) {
         const fs::path repo = committed(box);
         write_file(box / "later" / "inner" / ".git", "\r\nkey: x\r\ngitdir: ./../../r/.git\r\r\n");
         // The index is the repository's; its files are not in this working tree.
         GitRead r = clean("gitfile", BranchHead{"main", head_commit(box, repo)}, "");
         r.trackedModified = 3;
         r.dirty = true;
         r.worktreeVsIndex = WorktreeVsIndex::Differs;
         return std::pair{box / "later" / "inner", GitReading(r)};
       }},
      {"core.bare true beats core.worktree",
       [](const Sandbox& box) {
         const fs::path repo = committed(box);
         box.git(repo, {"config", "core.worktree", repo.string()});
         box.git(repo, {"config", "core.bare", "TRUE"});
         return std::pair{repo, GitReading(GitUnsupported{"bare", "The repository is bare."})};
       }},
      {"a reftable entry",
       [](const Sandbox& box) {
         const fs::path repo = committed(box);
         write_file(repo / ".git" / "reftable", "");
         return std::pair{repo, GitReading(GitUnsupported{"reftable",
                                                          "Refs are stored in reftable format, which this reader does "
                                                          "not parse."})};
       }},
      {"refStorage reftable",
       [](const Sandbox& box) {
         const fs::path repo = committed(box);
         box.git(repo, {"config", "extensions.refStorage", "reftable"});
         return std::pair{repo, GitReading(GitUnsupported{"reftable",
                                                          "Refs are stored in reftable format, which this reader does "
                                                          "not parse."})};
       }},
      {"core.worktree",
       [](const Sandbox& box) {
         const fs::path repo = committed(box);
         box.git(repo, {"config", "core.worktree", repo.string()});
         return std::pair{repo, GitReading(GitUnsupported{"core_worktree",
                                                          "core.worktree relocates the working tree; it is not "
                                                          "followed."})};
       }},
      {"filter in .gitattributes",
       [](const Sandbox& box) {
         const fs::path repo = committed(box);
         write_file(repo / ".gitattributes", "* filter=lfs\n");
         return std::pair{repo, GitReading(unread("standard", BranchHead{"main", head_commit(box, repo)}, "",
                                                  "content filters are configured in .gitattributes"))};
       }},
      {"ident in a comment of a kept attribute file",
       [](const Sandbox& box) {
         const fs::path repo = committed(box);
         write_file(repo / "pkg" / "x" / ".gitattributes", "# no ident here\n");
         return std::pair{repo / "pkg", GitReading(unread("standard", BranchHead{"main", head_commit(box, repo)},
                                                          "pkg", "content filters are configured in .gitattributes"))};
       },
       {},
       {"x/.gitattributes"}},
      {"filter joined to a word, unsafe path skipped",
       [](const Sandbox& box) {
         const fs::path repo = committed(box);
         write_file(repo / ".git" / "info" / "attributes", "*.c myfilter=x filter_x 2filter\n");
         write_file(box / "outside.gitattributes", "* filter=lfs\n");
         return std::pair{repo, GitReading(clean("standard", BranchHead{"main", head_commit(box, repo)}, ""))};
       },
       {},
       {"../outside.gitattributes", "/etc/.gitattributes"}},
      {"split index",
       [](const Sandbox& box) {
         const fs::path repo = committed(box);
         box.git(repo, {"update-index", "--split-index"});
         return std::pair{repo, GitReading(unread("standard", BranchHead{"main", head_commit(box, repo)}, "",
                                                  "split index is not supported"))};
       }},
      {"sparse index",
       [](const Sandbox& box) {
         const fs::path repo = committed(box);
         box.git(repo, {"sparse-checkout", "init", "--cone", "--sparse-index"});
         return std::pair{repo, GitReading(unread("standard", BranchHead{"main", head_commit(box, repo)}, "",
                                                  "sparse index is not supported"))};
       }},
      {"sha256 repository",
       [](const Sandbox& box) {
         const fs::path repo = box.init("r", {"--object-format=sha256"});
         write_file(repo / "a.txt", "a\n");
         box.git(repo, {"add", "."});
         box.git(repo, {"commit", "-q", "-m", "one"});
         const std::string id = head_commit(box, repo);
         if (id.size() != 64) throw std::runtime_error("not a sha256 id");
         write_file(repo / "a.txt", "b\n");
         GitRead r = clean("standard", BranchHead{"main", id}, "");
         r.trackedModified = 1;
         r.dirty = true;
         r.worktreeVsIndex = WorktreeVsIndex::Differs;
         return std::pair{repo, GitReading(r)};
       },
       {"a.txt"}},
      {"upper-case id in HEAD",
       [](const Sandbox& box) {
         const fs::path repo = committed(box);
         std::string id = head_commit(box, repo);
         for (char& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         write_file(repo / ".git" / "HEAD", id + "\n");
         return std::pair{repo, GitReading(GitUnsupported{"head_unreadable", "HEAD is unreadable"})};
       }},
      {"empty HEAD",
       [](const Sandbox& box) {
         const fs::path repo = committed(box);
         write_file(repo / ".git" / "HEAD", " \n");
         return std::pair{repo, GitReading(GitUnsupported{"head_unreadable", "HEAD is missing"})};
       }},
      // Named for what it is rather than missing (a FIFO: compare_test).
      {"HEAD a folder",
       [](const Sandbox& box) {
         const fs::path repo = committed(box);
         fs::remove(repo / ".git" / "HEAD");
         fs::create_directory(repo / ".git" / "HEAD");
         return std::pair{repo, GitReading(GitUnsupported{"head_unreadable", "HEAD is a folder, not a regular file"})};
       }},
      {"HEAD names an unsafe ref",
       [](const Sandbox& box) {
         const fs::path repo = committed(box);
         write_file(repo / ".git" / "HEAD", "ref: refs/heads/../../config\n");
         return std::pair{repo, GitReading(GitUnsupported{"head_unreadable", "ref name is not safe to read"})};
       }},
      {"loose ref in upper case",
       [](const Sandbox& box) {
         const fs::path repo = committed(box);
         std::string id = head_commit(box, repo);
         for (char& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         write_file(repo / ".git" / "refs" / "heads" / "main", id + "\n");
         return std::pair{repo, GitReading(GitUnsupported{"head_unreadable", "loose ref is unreadable"})};
       }},
      {"detached without an index",
       [](const Sandbox& box) {
         const fs::path repo = committed(box);
         box.git(repo, {"checkout", "-q", "--detach"});
         fs::remove(repo / ".git" / "index");
         return std::pair{repo, GitReading(unread("standard", DetachedHead{head_commit(box, repo)}, "",
                                                  "the index file is missing"))};
       }},
  };

  for (const Fixture& f : fixtures) {
    Sandbox box;
    auto [project, expected] = f.make(box);
    const GitReading got = git_state::read_git_state(fs::canonical(project), f.selected, f.attribute_paths);
    EXPECT_EQ(json::to_json_text(got), json::to_json_text(expected)) << f.name;
  }
}

// Discovery finds what git itself reports as the top, the repository folder,
// the common folder and the prefix.
TEST(FindGitDir, AgreesWithRevParse) {
  Sandbox box;
  const fs::path repo = committed(box);
  box.git(repo, {"worktree", "add", "-q", "-b", "side", (box / "wt").string()});
  fs::create_directories(box / "sep" / "in");
  box.git(box / "sep", {"init", "-q", "-b", "main", "--separate-git-dir", (box / "store.git").string()});
  for (const fs::path& dir : {repo / "pkg", fs::path(box / "wt" / "pkg"), fs::path(box / "sep" / "in"), repo}) {
    const fs::path folder = fs::canonical(dir);
    const auto lines = box.git(folder, {"rev-parse", "--show-toplevel", "--absolute-git-dir", "--git-common-dir",
                                        "--show-prefix"});
    std::istringstream in(lines);
    std::string top, git_dir, common, prefix;
    std::getline(in, top);
    std::getline(in, git_dir);
    std::getline(in, common);
    std::getline(in, prefix);
    const auto found = git_state::detail::find_git_dir(folder);
    const auto* location = std::get_if<git_state::detail::GitLocation>(&found);
    ASSERT_NE(location, nullptr) << dir;
    EXPECT_EQ(location->worktree, fs::path(top)) << dir;
    EXPECT_EQ(location->git_dir, fs::path(git_dir)) << dir;
    EXPECT_EQ(git_state::detail::common_git_dir(*location), fs::weakly_canonical(folder / common)) << dir;
    const GitReading reading = git_state::read_git_state(folder, {}, {});
    const auto* read = std::get_if<GitRead>(&reading);
    ASSERT_NE(read, nullptr) << dir;
    EXPECT_EQ(read->subdir.empty() ? "" : read->subdir + "/", prefix) << dir;
    const std::string symbolic = trim(box.run(folder, {"symbolic-ref", "-q", "HEAD"}).out);
    const auto* branch = std::get_if<BranchHead>(&read->head);
    ASSERT_NE(branch, nullptr) << dir;
    EXPECT_EQ("refs/heads/" + branch->branch, symbolic) << dir;
    EXPECT_EQ(branch->revision.value_or(""), trim(box.run(folder, {"rev-parse", "-q", "--verify", "HEAD"}).out))
        << dir;
  }
}

TEST(FindGitDir, StopsAfterSixtyFourFolders) {
  Sandbox box;
  const fs::path repo = committed(box);
  fs::path deep = repo;
  for (int i = 0; i < 63; ++i) deep /= "d";
  fs::create_directories(deep / "e");
  // 63 folders below the top: the top is the 64th folder examined.
  EXPECT_TRUE(std::holds_alternative<git_state::detail::GitLocation>(git_state::detail::find_git_dir(deep)));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(git_state::detail::find_git_dir(deep / "e")));
}

TEST(ResolveRef, ChainOfSixRefsAndOneMore) {
  Sandbox box;
  const fs::path repo = committed(box);
  const std::string id = head_commit(box, repo);
  const fs::path heads = repo / ".git" / "refs" / "heads";
  write_file(repo / ".git" / "HEAD", "ref: refs/heads/c0\n");
  for (int i = 0; i < 5; ++i) write_file(heads / ("c" + std::to_string(i)), "ref: refs/heads/c" + std::to_string(i + 1) + "\n");
  write_file(heads / "c5", id + "\n");
  auto read = git_state::read_git_state(repo, {}, {});
  ASSERT_TRUE(std::holds_alternative<GitRead>(read)) << json::to_json_text(read);
  EXPECT_EQ(std::get<GitRead>(read).head, HeadState(BranchHead{"c0", id}));

  write_file(heads / "c5", "ref: refs/heads/c6\n");
  write_file(heads / "c6", id + "\n");
  read = git_state::read_git_state(repo, {}, {});
  EXPECT_EQ(read, GitReading(GitUnsupported{"head_unreadable", "symbolic ref chain too deep"}));
}

TEST(ResolveRef, NamesAndSources) {
  Sandbox box;
  const std::string id(40, 'a');
  const std::string other(40, 'b');
  const fs::path common = box / "common";
  const fs::path git_dir = box / "own";
  write_file(common / "packed-refs",
             "# pack-refs with: peeled fully-peeled sorted \r\n" + other + " refs/tags/v1\r\n^" + std::string(40, 'c') +
                 "\n" + other + " refs/heads/main\n" + std::string(64, 'd') + " refs/heads/long extra\n");
  write_file(common / "refs" / "heads" / "main", id + "\n");
  write_file(common / "refs" / "heads" / "empty", "\n");
  write_file(git_dir / "refs" / "bisect" / "bad", other + "\n");
  write_file(git_dir / "refs" / "heads" / "only-here", id + "\n");
  struct Case {
    const char* name;
    std::string ref;
    git_state::detail::RefResolution expected;
  };
  using Id = std::optional<std::string>;
  const auto fails = [](const char* text) { return git_state::detail::RefResolution(std::unexpected(std::string(text))); };
  const std::vector<Case> cases = {
      {"loose beats packed", "refs/heads/main", Id(id)},
      {"packed with header and peeled lines", "refs/tags/v1", Id(other)},
      {"packed sha256 id, text after the name", "refs/heads/long", Id(std::string(64, 'd'))},
      {"empty loose ref falls back to packed", "refs/heads/empty", Id()},
      {"no such ref", "refs/heads/none", Id()},
      {"per-worktree ref from the own folder", "refs/bisect/bad", Id(other)},
      {"shared refs only from the common folder", "refs/heads/only-here", Id()},
      {"dot-dot part", "refs/heads/../x", fails("ref name is not safe to read")},
      {"backslash", "refs/heads\\x", fails("ref name is not safe to read")},
      {"outside refs/", "HEAD", fails("ref name is not safe to read")},
      {"empty part", "refs//x", fails("ref name is not safe to read")},
      {"trailing slash", "refs/heads/", fails("ref name is not safe to read")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(git_state::detail::resolve_ref(git_dir, common, c.ref, 0), c.expected) << c.name;
  }
}

TEST(GitConfigValue, SectionBlindFirstWordLowerCased) {
  struct Case {
    const char* name;
    std::string config;
    std::string key;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"plain", "[core]\n\tbare = false\n", "bare", "false"},
      {"any letter case", "[core]\n\tBare = TRUE\n", "bare", "true"},
      {"any section", "[other]\nbare=true\n", "bare", "true"},
      {"longer key does not match", "[core]\n\tbareword = true\n", "bare", std::nullopt},
      {"only white space before =", "\tbare\t\v\f\r = yes please\n", "bare", "yes"},
      {"empty value passed over", "bare =\nbare = true\n", "bare", "true"},
      {"no =", "bare true\n", "bare", std::nullopt},
      {"worktreeConfig is not worktree", "[extensions]\n\tworktreeConfig = true\n", "worktree", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(git_state::detail::git_config_value(c.config, c.key), c.expected) << c.name;
}

TEST(ParseGitConfig, OriginAddressWithoutCredentials) {
  struct Case {
    const char* name;
    std::string config;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"plain", "[remote \"origin\"]\n\turl = https://host/o/r.git\n", "https://host/o/r.git"},
      {"user and password", "[remote \"origin\"]\nurl=https://u:p@host/o/r\n", "https://host/o/r"},
      {"@ inside the password", "[remote \"origin\"]\nurl=https://u:p@ss@host/r\n", "https://host/r"},
      {"@ in the path only", "[remote \"origin\"]\nurl=https://host/a@b\n", "https://host/a@b"},
      {"@ in the query only", "[remote \"origin\"]\nurl=https://host?x=a@b\n", "https://host?x=a@b"},
      {"scp form unchanged", "[remote \"origin\"]\n\turl = git@host:o/r\n", "git@host:o/r"},
      {"other remotes ignored", "[remote \"up\"]\nurl = https://up/x\n[remote \"origin\"]\nurl = ssh://git@h/r\r\n",
       "ssh://h/r"},
      {"header in other case, first url wins", "[Remote \"ORIGIN\"]\nURL = a\nurl = b\n", "a"},
      {"no origin", "[remote \"up\"]\nurl = https://up/x\n", std::nullopt},
      {"url of origin after another section", "[remote \"origin\"]\n[core]\nurl = x\n", std::nullopt},
  };
  for (const Case& c : cases) {
    Sandbox box;
    const fs::path repo = box.init("r");
    write_file(repo / ".git" / "config", c.config);
    EXPECT_EQ(git_state::parse_git_config(repo), c.expected) << c.name;
  }
  Sandbox box;
  const fs::path repo = committed(box);
  box.git(repo, {"remote", "add", "origin", "https://user:secret@example.invalid/o/r.git"});
  box.git(repo, {"worktree", "add", "-q", "-b", "side", (box / "wt").string()});
  EXPECT_EQ(git_state::parse_git_config(box / "wt"), "https://example.invalid/o/r.git") << "from the common folder";
}

TEST(KeepGitattributesPaths, OnlyAttributeFiles) {
  EXPECT_EQ(git_state::keep_gitattributes_paths(
                {".gitattributes", "docs/.gitattributes", "x.gitattributes", "docs/.GitAttributes"}),
            (std::vector<std::string>{".gitattributes", "docs/.gitattributes"}));
}

TEST(ContainsAttributeWord, WholeWordsOnly) {
  struct Case {
    std::string text;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"* filter=lfs", true},   {"*.c -filter", true},      {"myfilter", false},
      {"filter_x", false},      {"filter2", false},         {"# filter", true},
      {"x working-tree-encoding=UTF-16", true}, {"identity", false}, {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(git_state::contains_attribute_word(c.text, "filter", "working-tree-encoding", "ident"), c.expected) << c.text;
  }
}

TEST(GitReadingJson, EachFormIsAPlainObject) {
  struct Case {
    GitReading reading;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {GitNotFound{}, R"({"status":"none"})"},
      {GitUnsupported{"bare", "The repository is bare."},
       R"({"status":"unsupported","layout":"bare","detail":"The repository is bare."})"},
      {unread("standard", DetachedHead{std::string(40, 'a')}, "", "the index is too large"),
       R"({"status":"ok","layout":"standard","head":{"kind":"detached","revision":")" + std::string(40, 'a') +
           R"("},"subdir":"","dirtyBasis":")" + not_compared_basis("the index is too large") +
           R"(","dirty":"unknown","worktreeVsIndex":"unknown","trackedModified":0,"untrackedIncluded":0})"},
      {clean("worktree", BranchHead{"main", std::nullopt}, "a/b", 3),
       R"({"status":"ok","layout":"worktree","head":{"kind":"branch","branch":"main","revision":null},"subdir":"a/b","dirtyBasis":")" +
           kBasis + R"(","dirty":true,"worktreeVsIndex":"matches","trackedModified":0,"untrackedIncluded":3})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json::to_json_text(c.reading), c.expected);
    const auto parsed = nlohmann::json::parse(json::to_json_text(c.reading));
    EXPECT_TRUE(parsed.is_object());
  }
}

}  // namespace
}  // namespace varnex
