// The scan's ignored folders against real git on generated repositories.
// git reads .gitignore only, so the git copy of each tree holds a folder's
// .varnexignore lines appended to its .gitignore; nothing is committed.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "collect/scan.hpp"
#include "os/find_executable.hpp"
#include "os/process/process.hpp"
#include "support/temp_dir.hpp"

namespace varnex::collect {
namespace {

namespace fs = std::filesystem;

// path -> "source: pattern" of the deciding rule
using Verdicts = std::map<std::string, std::string>;

class Git {
 public:
  explicit Git(const fs::path& home) : home_(home) {
    const char* path = std::getenv("PATH");
    program_ = os::find_executable_on_path("git", path ? path : "/usr/bin:/bin").value_or("/usr/bin/git");
  }

  // Standard output of `git -c core.excludesFile=/dev/null <args>` in `cwd`,
  // with standard input read from `input` when given.
  std::string run(const fs::path& cwd, std::vector<std::string> args,
                  const std::optional<fs::path>& input = std::nullopt) const {
    os::ProcessSpec spec;
    spec.args = {"-c", "core.excludesFile=/dev/null"};
    spec.args.insert(spec.args.end(), args.begin(), args.end());
    if (input) {
      // Children start with no input, so a shell hands git the file.
      spec.args.insert(spec.args.begin(), {"-c", "exec \"$0\" \"$@\" < \"$GIT_INPUT\"", program_.string()});
      spec.program = "/bin/sh";
    } else {
      spec.program = program_;
    }
    spec.environment = os::Environment{{"HOME", home_.string()},
                                       {"PATH", "/usr/bin:/bin"},
                                       {"GIT_CONFIG_NOSYSTEM", "1"},
                                       {"LC_ALL", "C"}};
    if (input) spec.environment->emplace_back("GIT_INPUT", input->string());
    spec.working_dir = cwd;
    auto outcome = os::run_process(spec, {});
    if (!outcome || !outcome->exit) {
      ADD_FAILURE() << "git did not run";
      return {};
    }
    // check-ignore answers 1 when no path is ignored.
    if (outcome->exit->code > 1) ADD_FAILURE() << "git " << args.front() << ": " << outcome->err.bytes;
    return outcome->out.bytes;
  }

  void init(const fs::path& repo) const { run(repo, {"init", "-q"}); }

  // The verdict of `check-ignore --no-index -v -n --stdin -z` for each folder path,
  // given without a trailing "/": git then learns from the disk that it is a
  // folder. (With the "/" written, git matches "a/**" against "a/" itself,
  // which neither git status nor the scan does.) Only ignoring verdicts.
  Verdicts check_ignore(const fs::path& repo, const std::vector<std::string>& folders) const {
    std::string paths;
    for (const auto& f : folders) paths += f + '\0';
    const fs::path input = home_ / "check-ignore-input";
    std::ofstream(input, std::ios::binary) << paths;
    const std::string out = run(repo, {"check-ignore", "--no-index", "-v", "-n", "--stdin", "-z"}, input);
    std::vector<std::string> fields;
    for (std::size_t start = 0, end; (end = out.find('\0', start)) != std::string::npos; start = end + 1) {
      fields.push_back(out.substr(start, end - start));
    }
    Verdicts ignored;
    for (std::size_t i = 0; i + 3 < fields.size(); i += 4) {
      const std::string& source = fields[i];
      const std::string& pattern = fields[i + 2];
      if (source.empty() || pattern.starts_with("!")) continue;
      ignored[fields[i + 3]] = source + ": " + normalise(pattern);
    }
    return ignored;
  }

  // The folder entries of `ls-files -o -i --exclude-standard --directory`.
  std::set<std::string> ls_files_ignored_folders(const fs::path& repo) const {
    const std::string out = run(repo, {"ls-files", "-z", "-o", "-i", "--exclude-standard", "--directory"});
    std::set<std::string> folders;
    for (std::size_t start = 0, end; (end = out.find('\0', start)) != std::string::npos; start = end + 1) {
      const std::string entry = out.substr(start, end - start);
      if (entry.ends_with('/')) folders.insert(entry.substr(0, entry.size() - 1));
    }
    return folders;
  }

 private:
  // As the scan describes a rule: leading "/" removed, trailing ones as one.
  static std::string normalise(std::string pattern) {
    bool dir_only = false;
    while (pattern.ends_with('/')) {
      pattern.pop_back();
      dir_only = true;
    }
    const std::size_t lead = pattern.find_first_not_of('/');
    pattern = lead == std::string::npos ? "" : pattern.substr(lead);
    return dir_only ? pattern + "/" : pattern;
  }

  fs::path home_;
  fs::path program_;
};

// What git's verdicts make of a walk: ignored folders none of whose folders
// above are ignored.
Verdicts topmost(const Verdicts& ignored) {
  Verdicts out;
  for (const auto& [path, rule] : ignored) {
    bool above = false;
    for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
      if (ignored.contains(path.substr(0, slash))) above = true;
    }
    if (!above) out[path] = rule;
  }
  return out;
}

Verdicts scan_ignored(const fs::path& root) {
  auto scanned = scan_project(fs::canonical(root), kCollectMaxEntries, kCollectMaxDepth);
  Verdicts out;
  if (!scanned) {
    ADD_FAILURE() << scanned.error().message;
    return out;
  }
  for (const auto& s : scanned->skipped) {
    if (s.reason != "ignored") continue;
    std::string rule = s.detail.value_or("");
    // git reads the same lines from the folder's .gitignore.
    if (const auto at = rule.find(".varnexignore: "); at != std::string::npos) rule.replace(at, 13, ".gitignore");
    out[s.path.substr(0, s.path.size() - 1)] = rule;
  }
  return out;
}

void write_file(const fs::path& path, const std::string& text, bool append = false) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, append ? std::ios::app | std::ios::binary : std::ios::binary) << text;
}

// --- generated repositories -------------------------------------------------------------

// Folder names clear of the scan's own exclusions; every pattern below holds
// a lower-case letter or a digit, so none matches the file "F_Z" in each folder.
const std::vector<std::string> kNames = {"alpha", "beta", "logs", "tmp", "data", "docs", "web", "api",
                                         "core",  "util", "ab",   "ba",  "x1",   "x2",   "cab", "bac"};

struct Generated {
  std::vector<std::string> folders;                        // relative, parents first
  std::map<std::string, std::vector<std::string>> gitignore, varnexignore;  // by folder ("" the root)
  bool has_trailing_everything = false;
};

class Generator {
 public:
  explicit Generator(unsigned seed) : rng_(seed) {}

  Generated make() {
    Generated g;
    std::vector<std::string> frontier = {""};
    for (std::size_t i = 0; i < frontier.size() && g.folders.size() < 60; ++i) {
      const std::string parent = frontier[i];
      const std::size_t depth = parent.empty() ? 0 : static_cast<std::size_t>(std::count(parent.begin(), parent.end(), '/')) + 1;
      if (depth >= 4) continue;
      const int children = pick(depth == 0 ? 3 : 0, 4);
      std::set<std::string> used;
      for (int c = 0; c < children; ++c) {
        const std::string& name = kNames[pick(0, static_cast<int>(kNames.size()) - 1)];
        if (!used.insert(name).second) continue;
        const std::string rel = parent.empty() ? name : parent + "/" + name;
        g.folders.push_back(rel);
        frontier.push_back(rel);
      }
    }
    std::vector<std::string> holders = {""};
    for (const auto& f : g.folders) {
      if (pick(0, 3) == 0) holders.push_back(f);
    }
    for (const auto& holder : holders) {
      for (int n = pick(1, 4); n > 0; --n) g.gitignore[holder].push_back(line(g, holder));
      if (pick(0, 2) == 0) {
        for (int n = pick(1, 2); n > 0; --n) g.varnexignore[holder].push_back(line(g, holder));
      }
    }
    return g;
  }

 private:
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }

  std::string name() { return kNames[pick(0, static_cast<int>(kNames.size()) - 1)]; }

  // A folder below `holder` as a path relative to it, or a plain name.
  std::string below(const Generated& g, const std::string& holder) {
    std::vector<std::string> options;
    for (const auto& f : g.folders) {
      if (holder.empty()) {
        options.push_back(f);
      } else if (f.starts_with(holder + "/")) {
        options.push_back(f.substr(holder.size() + 1));
      }
    }
    if (options.empty()) return name();
    return options[pick(0, static_cast<int>(options.size()) - 1)];
  }

  std::string line(Generated& g, const std::string& holder) {
    const std::string n = name();
    const std::string rel = below(g, holder);
    const std::string first = rel.substr(0, rel.find('/'));
    switch (pick(0, 16)) {
      case 0: return n;
      case 1: return "/" + first;
      case 2: return n + "/";
      case 3: return "/" + rel + "/";
      case 4: return "!" + n;
      case 5: return "!" + rel;
      case 6: return n.substr(0, 1) + "*";
      case 7: return "*" + n.substr(n.size() - 1);
      case 8: return n.substr(0, 1) + "?" + (n.size() > 2 ? n.substr(2) : "");
      case 9: return "[a-c]" + n.substr(1);
      case 10: return "[!a-c]" + n.substr(1);
      case 11: return "**/" + n;
      case 12:
        g.has_trailing_everything = true;
        return first + "/**";
      case 13: return first + "/**/" + n;
      case 14: return rel;
      case 15: return "\\" + n;  // an escaped ordinary letter
      default: return "*" + n.substr(1, 1) + "*";
    }
  }

  std::mt19937 rng_;
};

class GitDifferential : public ::testing::TestWithParam<unsigned> {};

TEST_P(GitDifferential, IgnoredFoldersMatchGit) {
  testing_support::TempDir tmp;
  const fs::path ours = tmp / "ours";
  const fs::path theirs = tmp / "git";
  fs::create_directories(ours);
  fs::create_directories(theirs);
  const Generated g = Generator(GetParam()).make();
  for (const auto& f : g.folders) {
    write_file(ours / f / "F_Z", "");
    write_file(theirs / f / "F_Z", "");
  }
  std::string shown;
  for (const auto& [holder, lines] : g.gitignore) {
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    write_file(ours / holder / ".gitignore", text);
    write_file(theirs / holder / ".gitignore", text);
    shown += fmt::format("{}/.gitignore:\n{}", holder, text);
  }
  for (const auto& [holder, lines] : g.varnexignore) {
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    write_file(ours / holder / ".varnexignore", text);
    write_file(theirs / holder / ".gitignore", text, true);
    shown += fmt::format("{}/.varnexignore:\n{}", holder, text);
  }
  const Git git(tmp.path());
  git.init(theirs);

  const Verdicts expected = topmost(git.check_ignore(theirs, g.folders));
  EXPECT_EQ(scan_ignored(ours), expected) << shown;

  if (!g.has_trailing_everything) {
    std::set<std::string> folders;
    for (const auto& [path, rule] : expected) folders.insert(path);
    EXPECT_EQ(git.ls_files_ignored_folders(theirs), folders) << shown;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, GitDifferential, ::testing::Range(1U, 61U));

// --- the differences the scan keeps on purpose -------------------------------------------

struct Difference {
  std::string name;
  std::function<void(const fs::path& repo)> build;  // the repository, with the project folder at repo/proj
  std::string folder;                               // inside the project
  bool ours;
  bool git;
};

class PinnedDifference : public ::testing::TestWithParam<Difference> {};

TEST_P(PinnedDifference, DiffersFromGitAsIntended) {
  testing_support::TempDir tmp;
  const fs::path repo = tmp / "repo";
  fs::create_directories(repo / "proj");
  const Git git(tmp.path());
  git.init(repo);
  GetParam().build(repo);
  write_file(repo / "proj" / GetParam().folder / "F_Z", "");

  EXPECT_EQ(scan_ignored(repo / "proj").contains(GetParam().folder), GetParam().ours);
  const std::set<std::string> listed = git.ls_files_ignored_folders(repo / "proj");
  const bool git_ignored = git.check_ignore(repo / "proj", {GetParam().folder}).contains(GetParam().folder);
  if (GetParam().name != "TrackedFolder") {  // --no-index does not know what is tracked
    EXPECT_EQ(git_ignored, GetParam().git) << "check-ignore";
  }
  EXPECT_EQ(listed.contains(GetParam().folder), GetParam().git) << "ls-files";
}

void proj_ignore(const fs::path& repo, const std::string& text) { write_file(repo / "proj/.gitignore", text); }

INSTANTIATE_TEST_SUITE_P(
    Table, PinnedDifference,
    ::testing::Values(
        Difference{"CharactersNotBytes", [](const fs::path& r) { proj_ignore(r, "caf?\n"); }, "caf\u00e9", true,
                   false},
        Difference{"NoNamedClasses", [](const fs::path& r) { proj_ignore(r, "[[:alpha:]]x\n"); }, "bx", false, true},
        Difference{"SlashEndsAClass", [](const fs::path& r) { proj_ignore(r, "x[a/b]y\n"); }, "xay", false, true},
        Difference{"UnclosedClassIsLiteral", [](const fs::path& r) { proj_ignore(r, "[ab\n"); }, "[ab", true, false},
        Difference{"ThreeStarsAreOne", [](const fs::path& r) { proj_ignore(r, "a/***/b\n"); }, "a/x/y/b", false,
                   true},
        Difference{"LeadingSlashes", [](const fs::path& r) { proj_ignore(r, "//foo\n"); }, "foo", true, false},
        Difference{"InfoExcludeUnused", [](const fs::path& r) { write_file(r / ".git/info/exclude", "zz\n"); },
                   "zz", false, true},
        Difference{"RulesAboveTheProjectUnused", [](const fs::path& r) { write_file(r / ".gitignore", "inner\n"); },
                   "inner", false, true},
        Difference{"TrackedFolder",
                   [](const fs::path& r) {
                     write_file(r / "proj/t/F.1", "tracked");
                     Git(r.parent_path()).run(r, {"add", "proj/t/F.1"});
                     proj_ignore(r, "t\n");
                   },
                   "t", true, false},
        Difference{"PastTheRuleBudget",
                   [](const fs::path& r) {
                     std::string text;
                     for (int i = 0; i < 5000; ++i) text += fmt::format("filler{}\n", i);
                     proj_ignore(r, text + "late\n");
                   },
                   "late", false, true},
        Difference{"OverlongLine", [](const fs::path& r) { proj_ignore(r, "lo" + std::string(1023, '*') + "\n"); },
                   "long", false, true}),
    [](const auto& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace varnex::collect
