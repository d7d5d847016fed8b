// The editor's listing (sim_files_list) over a project of 2,000 files with a
// 50,000-file node_modules beside it, next to `find` pruning node_modules
// and `git ls-files` over the same tree. The page waits on the listing: the
// target is at most 1.5 times find, and under one frame (16 ms).
// Run by hand: build/release/bench_editor_list (medians are printed).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/support/bench_tools.hpp"
#include "task/editor/editor.hpp"

namespace {

namespace fs = std::filesystem;
using namespace varnex;

constexpr std::string_view kTask = "0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a10";

struct Project {
  fs::path root;
  task::folders::EngDirs dirs;
  bench::SignedOut sign_in;
  std::unique_ptr<task::standard::EngState> eng;
  std::unique_ptr<task::editor::EditorState> state;
  fs::path project;

  Project() {
    root = bench::make_temp_folder("varnex-bench-sim-files");
    dirs.init(root / "data", root / "docs");
    eng = std::make_unique<task::standard::EngState>(dirs, sign_in.auth);
    state = std::make_unique<task::editor::EditorState>(*eng);
    project = *dirs.task_project_dir(kTask, "project");
    // 1,999 sources and the ignore file: 2,000 listed files.
    for (int i = 0; i < 1999; ++i) {
      const fs::path rel = fs::path("src") / ("m" + std::to_string(i % 20)) / ("f" + std::to_string(i) + ".py");
      fs::create_directories((project / rel).parent_path());
      std::ofstream(project / rel) << "print(" << i << ")\n";
    }
    std::ofstream(project / ".gitignore") << "node_modules/\n";
    for (int i = 0; i < 50'000; ++i) {
      const fs::path rel = fs::path("node_modules") / ("pkg" + std::to_string(i % 500)) / ("i" + std::to_string(i) + ".js");
      if (i < 500) fs::create_directories((project / rel).parent_path());
      std::ofstream(project / rel) << "module.exports = " << i << ";\n";
    }
    records::EngLocalState local{.attemptId = std::string(kTask),
                                 .projectDir = project.string(),
                                 .starterRoot = "project",
                                 .starterSha256 = std::string(64, '0'),
                                 .materializedAt = "2026-12-15T09:00:00+00:00",
                                 .starterFiles = {},
                                 .lastPackage = std::nullopt,
                                 .receipt = std::nullopt};
    if (!task::standard::write_eng_local_state(*eng, local)) std::abort();
    bench::run("git", {"init", "-q"}, project);
    bench::run("git", {"add", "-A"}, project);
  }
  ~Project() { fs::remove_all(root); }
};

Project& tree() {
  static Project p;
  return p;
}

void sim_files_list_2000_files(benchmark::State& run) {
  for (auto _ : run) {
    auto listed = task::editor::sim_files_list(*tree().state, kTask);
    if (!listed || listed->files.size() != 2000 || listed->truncated) std::abort();
    benchmark::DoNotOptimize(listed->files.data());
  }
}

void find_pruning_node_modules(benchmark::State& run) {
  for (auto _ : run) {
    bench::run("find", {".", "-name", "node_modules", "-prune", "-o", "-type", "f", "-print"}, tree().project);
  }
}

void git_ls_files(benchmark::State& run) {
  for (auto _ : run) bench::run("git", {"ls-files"}, tree().project);
}

// The two programs spend their time in a child process, so wall-clock time
// is the only fair measure for all three.
BENCHMARK(sim_files_list_2000_files)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(find_pruning_node_modules)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(git_ls_files)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(15)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
