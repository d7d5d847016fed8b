/*
 * Builds a throwaway repository, commits it, and times the same question put to the library and to
 * the git command. The report lambda does one round of three timings and is called twice, before
 * and after the files are rewritten, so both rounds share one repository. Apart from the type of
 * the reading nothing is asserted; the times are printed for a person to compare.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "git_fixture.hpp"
#include "git_state/git_state.hpp"

namespace varnex {
namespace {

namespace fs = std::filesystem;
using git_fixture::Sandbox;

// Not a timed test: prints the reader's time beside git's own status over a
// repository of 48,000 tracked files whose project folder holds 20,000 (the
// comparison limit), clean and after 2,000 same-content rewrites. Run with
// --gtest_also_run_disabled_tests --gtest_filter='*Benchmark*'.
TEST(GitStateBenchmark, DISABLED_BesideGitStatus) {
  Sandbox box;
  const fs::path repo = box.init("r");
  for (int i = 0; i < 48'000; ++i) {
    // Each numbered folder takes 100 files: file 20,150 goes to rest/201/20150.txt. The first
    // 20,000 land in project and the other 28,000 in rest.
    const std::string folder = i < 20'000 ? "project" : "rest";
    git_fixture::write_file(repo / folder / std::to_string(i / 100) / (std::to_string(i) + ".txt"),
                            "file " + std::to_string(i) + "\n");
  }
  box.git(repo, {"add", "."});
  box.git(repo, {"commit", "-q", "-m", "one"});
  const fs::path project = fs::canonical(repo / "project");

  auto time = [](auto&& fn) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  auto report = [&](const char* label) {
    GitReading reading;
    const double ours = time([&] { reading = git_state::collect_git_in(project, {}, {}); });
    // Without --no-optional-locks, status may write refreshed file times back to the index, and
    // the runs after it would no longer meet the same state.
    const double git_all = time([&] { box.git(repo, {"--no-optional-locks", "status", "--porcelain"}); });
    const double git_sub =
        time([&] { box.git(repo, {"--no-optional-locks", "status", "--porcelain", "-uno", "--", "project"}); });
    ASSERT_TRUE(std::holds_alternative<GitRead>(reading));
    std::printf("%s: collect_git %.1f ms (trackedModified %llu); git status %.1f ms; git status -uno -- project %.1f ms\n",
                label, ours, static_cast<unsigned long long>(std::get<GitRead>(reading).trackedModified), git_all,
                git_sub);
  };
  report("clean");
  for (int i = 0; i < 2'000; ++i) {
    git_fixture::write_file(repo / "project" / std::to_string(i / 100) / (std::to_string(i) + ".txt"),
                            "file " + std::to_string(i) + "\n");
  }
  report("2,000 rewrites");
}

}  // namespace
}  // namespace varnex
