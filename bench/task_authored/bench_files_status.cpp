// The authored file status (eng_authored_files_status: scan, read, hash and
// compare with the outbox) over a project at the hand-in limits, 300 text
// files of 5 MB in all, beside `sha256sum` over the same files, and over a
// project of 100 files of 1 MB in all. The command runs on the main thread:
// the target is at most 1.5 times sha256sum, and under one frame (16 ms) at
// 100 files.
// Run by hand: build/release/bench_files_status (medians are printed).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/support/bench_tools.hpp"
#include "task/authored/authored.hpp"
#include "util/sha256.hpp"

namespace {

namespace fs = std::filesystem;
using namespace varnex;

constexpr std::string_view kTask = "0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a10";

// A prepared task whose outbox holds the project's own fingerprint, so every
// call goes the whole way to "accepted". A fixed seed makes the same tree.
struct Project {
  fs::path root;
  task::folders::EngDirs dirs;
  bench::SignedOut sign_in;
  std::unique_ptr<task::standard::EngState> eng;
  std::unique_ptr<task::authored::AuthoredState> state;
  std::vector<std::string> files;
  fs::path project;

  Project(int count, std::size_t total_bytes) {
    root = bench::make_temp_folder("varnex-bench-authored");
    dirs.init(root / "data", root / "docs");
    eng = std::make_unique<task::standard::EngState>(dirs, sign_in.auth);
    state = std::make_unique<task::authored::AuthoredState>(*eng);
    project = *dirs.task_project_dir(kTask, "project");
    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> letter('a', 'z');
    std::vector<task::authored::AuthoredFile> written;
    for (int i = 0; i < count; ++i) {
      const std::string rel = "src/m" + std::to_string(i % 10) + "/f" + std::to_string(i) + ".py";
      std::string text(total_bytes / static_cast<std::size_t>(count), ' ');
      for (std::size_t j = 0; j < text.size(); ++j) text[j] = j % 60 == 59 ? '\n' : static_cast<char>(letter(random));
      fs::create_directories((project / rel).parent_path());
      std::ofstream(project / rel, std::ios::binary) << text;
      files.push_back(rel);
      written.push_back({rel, text});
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
    task::authored::AuthoredOutbox outbox;
    outbox.accepted = task::authored::AcceptedFiles{.revision = 1,
                                                  .filesSha256 = std::nullopt,
                                                  .localFingerprint = task::authored::files_fingerprint(written),
                                                  .acceptedAt = "2026-12-15T09:00:00+00:00"};
    if (!task::authored::write_authored_outbox(*state, kTask, outbox)) std::abort();
  }
  ~Project() { fs::remove_all(root); }
};

Project& limits() {
  static Project p(300, 5'000'000);
  return p;
}
Project& small() {
  static Project p(100, 1'000'000);
  return p;
}

void files_status(benchmark::State& run, Project& p) {
  for (auto _ : run) {
    auto status = task::authored::eng_authored_files_status(*p.state, kTask);
    if (!status || status->state != task::authored::AuthoredFilesStatus::accepted) std::abort();
    benchmark::DoNotOptimize(status->checkedAt.data());
  }
}

void files_status_300_files_5mb(benchmark::State& run) { files_status(run, limits()); }
void files_status_100_files_1mb(benchmark::State& run) { files_status(run, small()); }

void sha256sum_300_files_5mb(benchmark::State& run) {
  for (auto _ : run) bench::run("sha256sum", limits().files, limits().project);
}

// sha256sum spends its time in a child process, so wall-clock time is the
// only fair measure for both.
BENCHMARK(files_status_300_files_5mb)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(sha256sum_300_files_5mb)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(files_status_100_files_1mb)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(15)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
