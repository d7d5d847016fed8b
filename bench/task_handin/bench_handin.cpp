// Scans and packs a 5 MB project within the hand-in limits (at most 300
// files, none over 1 MiB, every file listed by the starter so each one is
// hashed for the change test), beside Info-ZIP's `zip -r` of the same tree.
// Warm cache; the medians of the repetitions are what to compare.
// Run by hand: build/release/bench_handin
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "task/handin/archive.hpp"
#include "task/handin/scan.hpp"
#include "util/clock.hpp"
#include "bench/support/bench_tools.hpp"
#include "util/sha256.hpp"

namespace {

namespace fs = std::filesystem;
using namespace varnex;
using bench::read_file;
using bench::run;

constexpr std::uintmax_t kTreeBytes = 5 * 1000 * 1000;

// The largest header files of the system's include folder, copied into a
// temporary folder until they reach 5 MB: real source text within the
// limits, the same on every run on one machine.
struct Tree {
  fs::path root;
  task::handin::StarterMap starter;
  std::uintmax_t bytes = 0;

  Tree() {
    root = bench::make_temp_folder("varnex-bench-handoff") / "tree";
    std::vector<std::pair<std::uintmax_t, fs::path>> sources;
    for (const auto& item :
         fs::recursive_directory_iterator("/usr/include", fs::directory_options::skip_permission_denied)) {
      const auto ext = item.path().extension();
      if (item.is_regular_file() && !item.is_symlink() && (ext == ".h" || ext == ".hpp") &&
          item.file_size() <= task::handin::kMaxFileBytes) {
        sources.emplace_back(item.file_size(), item.path());
      }
    }
    std::sort(sources.begin(), sources.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    for (const auto& [size, src] : sources) {
      if (bytes >= kTreeBytes || starter.size() == task::handin::kMaxIncludedFiles) break;
      const std::string rel = fs::relative(src, "/usr/include").generic_string();
      if (rel.size() + 5 > task::handin::kMaxEntryNameBytes) continue;
      fs::create_directories((root / rel).parent_path());
      fs::copy_file(src, root / rel);
      starter[rel] = sha256_hex(read_file(root / rel));
      bytes += size;
    }
  }
  ~Tree() { fs::remove_all(root.parent_path()); }
};

Tree& tree() {
  static Tree t;
  return t;
}

void scan_and_pack(benchmark::State& state) {
  const SystemClock clock;
  std::size_t size = 0;
  for (auto _ : state) {
    auto scan = task::handin::scan_project_folder(tree().root, "tree", tree().starter);
    if (!scan || !scan->problems.empty()) std::abort();
    auto archive = task::handin::pack_project_archive(tree().root, *scan, clock);
    if (!archive) std::abort();
    size = archive->size();
  }
  state.counters["files"] = static_cast<double>(tree().starter.size());
  state.counters["archive_bytes"] = static_cast<double>(size);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * tree().bytes));
}

void zip_r(benchmark::State& state) {
  const fs::path out = tree().root.parent_path() / "infozip.zip";
  for (auto _ : state) {
    fs::remove(out);
    run("zip", {"-q", "-r", out.string(), "tree"}, tree().root.parent_path());
  }
  state.counters["files"] = static_cast<double>(tree().starter.size());
  state.counters["archive_bytes"] = static_cast<double>(fs::file_size(out));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * tree().bytes));
}

// Child processes spend their time outside this process, so wall-clock time
// is the only fair measure.
BENCHMARK(scan_and_pack)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(zip_r)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)->Repetitions(7)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
