// The workspace fingerprint over 2,000 text files of 100 bytes to 3 KiB in
// nested folders, warm in the page cache, beside `sha256sum` over the same
// files. The command runs on the main thread, so it should stay well inside
// one frame (16 ms) and within 1.5 times sha256sum.
// Run by hand: build/release/bench_fingerprint (medians are printed).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/support/bench_tools.hpp"
#include "os/find_executable.hpp"
#include "os/process/process.hpp"
#include "session/session_state.hpp"
#include "sync/workspace_snapshot.hpp"
#include "test_runs/test_runs.hpp"
#include "files/file_tree.hpp"

namespace {

namespace fs = std::filesystem;
using namespace varnex;

constexpr int kFiles = 2000;

// The same tree on every run: a fixed seed picks folders, sizes and text.
struct Workspace {
  fs::path root;
  std::vector<std::string> files;

  Workspace() {
    root = bench::make_temp_folder("varnex-bench-fp");
    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> size(100, 3072);
    std::uniform_int_distribution<int> letter('a', 'z');
    for (int i = 0; i < kFiles; ++i) {
      const std::string rel = "src/m" + std::to_string(i % 10) + "/p" + std::to_string(i % 7) + "/f" +
                              std::to_string(i) + ".py";
      std::string text(static_cast<std::size_t>(size(random)), ' ');
      for (std::size_t j = 0; j < text.size(); ++j) text[j] = j % 60 == 59 ? '\n' : static_cast<char>(letter(random));
      fs::create_directories((root / rel).parent_path());
      std::ofstream(root / rel, std::ios::binary) << text;
      files.push_back(rel);
    }
  }
  ~Workspace() { fs::remove_all(root); }
};

Workspace& workspace() {
  static Workspace w;
  return w;
}

void workspace_fingerprint_command(benchmark::State& state) {
  SystemClock clock;
  session::SessionState session{clock};
  session.update([](session::SessionFields& f) { f.workspace_root = workspace().root; });
  if (!test_runs::workspace_fingerprint(session)) std::abort();  // warms the cache
  for (auto _ : state) {
    auto value = test_runs::workspace_fingerprint(session);
    if (!value) std::abort();
    benchmark::DoNotOptimize(value->data());
  }
}

// The parts of the command on their own: the walk and reads of the
// snapshot, the walk alone, and the digest over texts already in memory.
void snapshot_only(benchmark::State& state) {
  for (auto _ : state) {
    sync::FilePairs files;
    if (!sync::snapshot_workspace_files(workspace().root, files)) std::abort();
    benchmark::DoNotOptimize(files.data());
  }
}

void listing_only(benchmark::State& state) {
  for (auto _ : state) {
    std::size_t listed = 0;
    auto walked = walk_tree(workspace().root, {.skipped_folders = {".varnex"}, .enter_linked_folders = true},
                            [&](const TreeEntry&) -> Result<void> {
                              ++listed;
                              return {};
                            });
    if (!walked || listed != kFiles) std::abort();
  }
}

void digest_only(benchmark::State& state) {
  auto files = test_runs::snapshot_workspace_map(workspace().root);
  if (!files) std::abort();
  for (auto _ : state) {
    auto value = test_runs::fingerprint_workspace(*files);
    benchmark::DoNotOptimize(value.data());
  }
}

void sha256sum_same_files(benchmark::State& state) {
  const char* path = std::getenv("PATH");
  const auto program = os::find_executable_on_path("sha256sum", path != nullptr ? path : "");
  if (!program) {
    std::fprintf(stderr, "sha256sum is not on PATH\n");
    std::abort();
  }
  const os::ProcessSpec spec{*program, workspace().files, std::nullopt, workspace().root};
  for (auto _ : state) {
    auto outcome = os::run_process(spec, os::RunLimits{});
    if (!outcome || !outcome->exit || outcome->exit->code != 0) std::abort();
  }
}

// sha256sum spends its time in a child process, so wall-clock time is the
// only fair measure for both.
BENCHMARK(workspace_fingerprint_command)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(snapshot_only)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(listing_only)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(digest_only)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(sha256sum_same_files)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(15)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
