// The git state reader beside git's own status of the same folder
// (`git status --porcelain -uno -- project`: the tracked files there, as the
// reader compares them), release build: a repository of 48,000 tracked files
// whose project folder holds 20,000 (the comparison limit), clean and after
// 2,000 same-content rewrites. The two take turns, so a load that comes and
// goes falls on both; prints the median of each with its spread (lowest to
// highest) and the ratio of the medians, in elapsed time and in processor
// time (user and system, all threads: git's own, plus what starting and
// reaping it took here), which a busy machine stretches less. Run by hand,
// never by the tests.
//
//   bench_git_state [runs]      (default 9)
#include <sys/resource.h>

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

// User and system time so far of this process (every thread) or of its
// reaped children.
double cpu_ms(int who) {
  struct rusage usage {};
  ::getrusage(who, &usage);
  const auto ms = [](const struct timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
  };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

struct Took {
  double elapsed_ms = 0;
  double processor_ms = 0;
};

template <typename F>
Took time_ms(F&& fn) {
  const double self = cpu_ms(RUSAGE_SELF);
  const double children = cpu_ms(RUSAGE_CHILDREN);
  const auto start = std::chrono::steady_clock::now();
  fn();
  const double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return {elapsed, cpu_ms(RUSAGE_SELF) - self + cpu_ms(RUSAGE_CHILDREN) - children};
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  // A folder of its own: a name from the process id alone may be another
  // run's, in another process namespace sharing the temporary folder.
  const fs::path tmp = bench::make_temp_folder("bench-git-state");
  const fs::path repo = tmp / "r";
  fs::create_directories(repo);
  ::setenv("HOME", tmp.c_str(), 1);
  ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  bench::run("git", {"init", "-q"}, repo);
  bench::run("git", {"config", "user.email", "b@example.com"}, repo);
  bench::run("git", {"config", "user.name", "b"}, repo);
  // No packing in the background after the commit: it deletes loose objects
  // while the run goes on, and under the final removal.
  bench::run("git", {"config", "gc.auto", "0"}, repo);
  for (int i = 0; i < 48'000; ++i) {
    const std::string folder = i < 20'000 ? "project" : "rest";
    write(repo / folder / std::to_string(i / 100) / (std::to_string(i) + ".txt"), "file " + std::to_string(i) + "\n");
  }
  bench::run("git", {"add", "."}, repo);
  bench::run("git", {"commit", "-q", "-m", "one"}, repo);
  const fs::path project = fs::canonical(repo / "project");

  auto report = [&](const char* label) {
    std::uint64_t modified = 0;
    const auto ours = [&] {
      const GitReading reading = git_state::collect_git_in(project, {}, {});
      if (!std::holds_alternative<GitRead>(reading)) std::abort();
      modified = std::get<GitRead>(reading).trackedModified;
    };
    const auto git = [&] {
      bench::run("git", {"--no-optional-locks", "status", "--porcelain", "-uno", "--", "project"}, repo);
    };
    ours();  // warm
    git();
    std::vector<double> our_times, git_times, our_cpu, git_cpu;
    for (int i = 0; i < runs; ++i) {
      const Took o = time_ms(ours);
      const Took g = time_ms(git);
      our_times.push_back(o.elapsed_ms);
      our_cpu.push_back(o.processor_ms);
      git_times.push_back(g.elapsed_ms);
      git_cpu.push_back(g.processor_ms);
    }
    const bench::Spread o = bench::spread_of(our_times);
    const bench::Spread g = bench::spread_of(git_times);
    std::printf("%s: collect_git median %.1f ms (%.1f-%.1f, trackedModified %llu); "
                "git status -uno -- project median %.1f ms (%.1f-%.1f); ratio %.2f\n",
                label, o.median, o.low, o.high, static_cast<unsigned long long>(modified), g.median, g.low, g.high,
                o.median / g.median);
    const bench::Spread oc = bench::spread_of(our_cpu);
    const bench::Spread gc = bench::spread_of(git_cpu);
    std::printf("%s, processor time: collect_git median %.1f ms (%.1f-%.1f); git status median %.1f ms (%.1f-%.1f); "
                "ratio %.2f\n",
                label, oc.median, oc.low, oc.high, gc.median, gc.low, gc.high, oc.median / gc.median);
    std::fflush(stdout);
  };
  report("clean");
  for (int i = 0; i < 2'000; ++i) {
    write(repo / "project" / std::to_string(i / 100) / (std::to_string(i) + ".txt"), "file " + std::to_string(i) + "\n");
  }
  report("2,000 rewrites");
  fs::remove_all(tmp);
  return 0;
}
