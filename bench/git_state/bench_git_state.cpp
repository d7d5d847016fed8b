// The git state reader beside git's own status, release build: a repository
// of 48,000 tracked files whose project folder holds 20,000 (the comparison
// limit), clean and after 2,000 same-content rewrites. Prints medians; run
// by hand, never by the tests.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "bench/support/bench_tools.hpp"
#include "git_state/git_state.hpp"

namespace fs = std::filesystem;
using namespace varnex;

namespace {

void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

template <typename F>
double median_ms(int runs, F&& fn) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const fs::path tmp = fs::temp_directory_path() / ("bench-git-state-" + std::to_string(::getpid()));
  const fs::path repo = tmp / "r";
  fs::create_directories(repo);
  ::setenv("HOME", tmp.c_str(), 1);
  ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  bench::run("git", {"init", "-q"}, repo);
  bench::run("git", {"config", "user.email", "b@example.com"}, repo);
  bench::run("git", {"config", "user.name", "b"}, repo);
  for (int i = 0; i < 48'000; ++i) {
    const std::string folder = i < 20'000 ? "project" : "rest";
    write(repo / folder / std::to_string(i / 100) / (std::to_string(i) + ".txt"), "file " + std::to_string(i) + "\n");
  }
  bench::run("git", {"add", "."}, repo);
  bench::run("git", {"commit", "-q", "-m", "one"}, repo);
  const fs::path project = fs::canonical(repo / "project");

  auto report = [&](const char* label) {
    std::uint64_t modified = 0;
    git_state::collect_git_in(project, {}, {});  // warm
    const double ours = median_ms(runs, [&] {
      const GitReading reading = git_state::collect_git_in(project, {}, {});
      if (!std::holds_alternative<GitRead>(reading)) std::abort();
      modified = std::get<GitRead>(reading).trackedModified;
    });
    const double git_all = median_ms(runs, [&] { bench::run("git", {"--no-optional-locks", "status", "--porcelain"}, repo); });
    const double git_sub = median_ms(runs, [&] {
      bench::run("git", {"--no-optional-locks", "status", "--porcelain", "-uno", "--", "project"}, repo);
    });
    std::printf("%s: collect_git %.1f ms (trackedModified %llu); git status %.1f ms (ratio %.2f); "
                "git status -uno -- project %.1f ms\n",
                label, ours, static_cast<unsigned long long>(modified), git_all, ours / git_all, git_sub);
  };
  report("clean");
  for (int i = 0; i < 2'000; ++i) {
    write(repo / "project" / std::to_string(i / 100) / (std::to_string(i) + ".txt"), "file " + std::to_string(i) + "\n");
  }
  report("2,000 rewrites");
  fs::remove_all(tmp);
  return 0;
}
