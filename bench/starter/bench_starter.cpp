// Extracts a starter of 2,000 entries and 40 MB beside `unzip -q` of the
// same archive, and previews a project of 300 files and 20 MB (every file
// listed by the starter, so each one is hashed) beside `sha256sum` of its
// files. Warm cache; the medians of the repetitions are what to compare.
// Run by hand: build/release/bench_starter
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/bench_tools.hpp"
#include "task/standard/standard.hpp"
#include "util/sha256.hpp"
#include "zip/zip.hpp"

namespace {

namespace fs = std::filesystem;
using namespace varnex;
using bench::run;

constexpr int kStarterEntries = 2000;
constexpr std::size_t kStarterFileBytes = 20'000;  // 40 MB in all
constexpr int kProjectFiles = 300;
// 300 files of 69,905 bytes make 20,971,500 bytes, just under 20 MiB, while the starter's 40 MB is
// a decimal 40,000,000.
constexpr std::size_t kProjectFileBytes = 69'905;  // 20 MB in all
// The project folder, its record and the preview call must all use this same id.
constexpr std::string_view kTask = "0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a10";

// Source-like text that compresses as code does: words from a small
// vocabulary in a fixed pseudo-random order.
std::string source_text(std::size_t size, unsigned seed) {
  static constexpr std::string_view words[] = {"return", "value", "self", "if", "else", "for", "in", "def",
                                               "import", "None", "true", "index", "(", ")", ":", "\n    ", "=",
                                               "result", "items", "0", "1", "count", "+", ",", "\n"};
  std::string out;
  // The last word can overshoot by at most 6 bytes (six letters and a space added at size - 1), so
  // the text never outgrows this.
  out.reserve(size + 16);
  // Unsigned arithmetic wraps, which is well defined, and the odd multiplier gives each seed its
  // own starting state. Seed 0 starts at 1.
  unsigned state = seed * 2654435761U + 1;
  while (out.size() < size) {
    state = state * 1103515245U + 12345U;
    // The low bits of such a generator repeat in short cycles, so the word is picked from the high
    // ones. With seed 0 the first state is 1103527590; shifted it is 16838, and modulo 25 words
    // that is 13, the ")".
    out += words[(state >> 16) % std::size(words)];
    out += ' ';
  }
  // Cuts the last word to reach the exact size, which the throughput figures count on.
  out.resize(size);
  return out;
}

struct Starter {
  fs::path root = bench::make_temp_folder("varnex-bench-starter");
  std::string archive;
  std::string hash;
  // Initialised from root, so it must stay declared after it.
  fs::path file = root / "starter.zip";

  Starter() {
    zip::Writer writer(zip::WriterOptions{zip::DosDateTime::from_utc(std::chrono::system_clock::now())});
    for (int i = 0; i < kStarterEntries; ++i) {
      // Spreads the files over 40 folders of 50; file 85 is tree/pkg5/mod85.py. The leading "tree"
      // is the root name handed to extract_starter.
      const std::string name = "tree/pkg" + std::to_string(i % 40) + "/mod" + std::to_string(i) + ".py";
      if (!writer.add(name, source_text(kStarterFileBytes, static_cast<unsigned>(i)))) std::abort();
    }
    archive = *writer.finish();
    hash = sha256_hex(archive);
    // The temporary stream closes at the end of this statement, so the archive is on disk before
    // unzip opens it.
    std::ofstream(file, std::ios::binary) << archive;
  }
  ~Starter() { fs::remove_all(root); }
};

Starter& starter() {
  static Starter s;
  return s;
}

void extract_starter_archive(benchmark::State& state) {
  // This first call builds the archive before the loop starts. Each extractor has its own
  // destination folder.
  const fs::path task = starter().root / "ours";
  for (auto _ : state) {
    // Removing the previous pass's files is not timed, and each pass starts with no destination
    // folder.
    state.PauseTiming();
    fs::remove_all(task);
    state.ResumeTiming();
    auto files = task::standard::extract_starter(starter().archive, starter().hash, "tree", task);
    // The count keeps a partial extraction from passing as a fast one.
    if (!files || files->size() != kStarterEntries) std::abort();
  }
  // The compressed size, whereas the throughput below counts the 40,000,000 bytes unpacked per
  // pass.
  state.counters["archive_bytes"] = static_cast<double>(starter().archive.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kStarterEntries * kStarterFileBytes);
}

void unzip_q(benchmark::State& state) {
  const fs::path task = starter().root / "infozip";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(task);
    fs::create_directories(task);
    state.ResumeTiming();
    run("unzip", {"-q", starter().file.string(), "-d", task.string()}, starter().root);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kStarterEntries * kStarterFileBytes);
}

// A task's project folder with its record, as the starter download leaves it.
struct Project {
  fs::path root = bench::make_temp_folder("varnex-bench-preview");
  task::folders::EngDirs dirs;
  bench::SignedOut sign_in;
  // Held by pointer because it can only be built once the constructor has initialised dirs.
  // Declared after dirs and sign_in, it is destroyed before them.
  std::unique_ptr<task::standard::EngState> state;
  std::vector<std::string> files;  // absolute paths, for sha256sum

  Project() {
    dirs.init(root / "data", root / "docs");
    const fs::path project = *dirs.task_project_dir(kTask, "tree");
    records::EngLocalState record{.attemptId = std::string(kTask), .projectDir = project.string(),
                                  .starterRoot = "tree", .starterSha256 = std::string(64, '0'),
                                  .materializedAt = "2026-12-15T09:00:00Z", .starterFiles = {},
                                  .lastPackage = std::nullopt, .receipt = std::nullopt};
    for (int i = 0; i < kProjectFiles; ++i) {
      const std::string rel = "pkg" + std::to_string(i % 10) + "/mod" + std::to_string(i) + ".py";
      const std::string text = source_text(kProjectFileBytes, static_cast<unsigned>(i));
      fs::create_directories((project / rel).parent_path());
      std::ofstream(project / rel, std::ios::binary) << text;
      // Path, hash and size match what was just written, so the preview should include each file
      // and report no problems.
      record.starterFiles.push_back({rel, sha256_hex(text), text.size()});
      files.push_back((project / rel).string());
    }
    state = std::make_unique<task::standard::EngState>(dirs, sign_in.auth);
    // Written after the loop, when the record lists all 300 files.
    if (!task::standard::write_eng_local_state(*state, record)) std::abort();
  }
  ~Project() { fs::remove_all(root); }
};

Project& project() {
  static Project p;
  return p;
}

void package_preview(benchmark::State& state) {
  for (auto _ : state) {
    auto scan = task::standard::eng_package_preview(*project().state, kTask);
    // Stops the run unless all 300 files were included without problems, so a preview that skipped
    // work is never timed.
    if (!scan || scan->included.size() != kProjectFiles || !scan->problems.empty()) std::abort();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kProjectFiles * kProjectFileBytes);
}

void sha256sum(benchmark::State& state) {
  for (auto _ : state) run("sha256sum", project().files, project().root);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kProjectFiles * kProjectFileBytes);
}

// Child processes spend their time outside this process, so wall-clock time
// is the only fair measure.
BENCHMARK(extract_starter_archive)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(unzip_q)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(package_preview)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);
// Each of the five repetitions runs for at least a second, and only the aggregates, the median
// among them, are printed.
BENCHMARK(sha256sum)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
