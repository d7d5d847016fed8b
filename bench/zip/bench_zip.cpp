// Packs a 5 MB tree of source files and reads it back, with our writer and
// reader and with Info-ZIP's `zip -r` and `unzip -t` over the same tree.
// Run by hand: build/release/bench_zip
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/bench_tools.hpp"
#include "zip/zip.hpp"

namespace {

namespace fs = std::filesystem;
using namespace varnex;
using bench::read_file;
using bench::run;

constexpr std::uintmax_t kTreeBytes = 5 * 1024 * 1024;

// Header files of the system's include folder, in name order, copied into a
// temporary folder until they reach 5 MB: real source text, the same on
// every run on one machine.
struct Tree {
  fs::path root;
  std::vector<std::string> files;  // relative paths, in packing order
  std::uintmax_t bytes = 0;

  Tree() {
    root = bench::make_temp_folder("varnex-bench-zip") / "tree";
    std::vector<fs::path> sources;
    for (const auto& item : fs::recursive_directory_iterator("/usr/include", fs::directory_options::skip_permission_denied)) {
      const auto ext = item.path().extension();
      if (item.is_regular_file() && !item.is_symlink() && (ext == ".h" || ext == ".hpp")) sources.push_back(item.path());
    }
    std::sort(sources.begin(), sources.end());
    for (const fs::path& src : sources) {
      if (bytes >= kTreeBytes) break;
      const std::string rel = fs::relative(src, "/usr/include").generic_string();
      fs::create_directories((root / rel).parent_path());
      fs::copy_file(src, root / rel);
      files.push_back(rel);
      bytes += fs::file_size(src);
    }
  }
  ~Tree() { fs::remove_all(root.parent_path()); }
};

Tree& tree() {
  static Tree t;
  return t;
}

std::string pack_ours() {
  zip::Writer writer(zip::WriterOptions{zip::DosDateTime::from_utc(std::chrono::system_clock::now())});
  for (const std::string& rel : tree().files) {
    if (!writer.add("tree/" + rel, read_file(tree().root / rel))) std::abort();
  }
  auto bytes = writer.finish();
  if (!bytes) std::abort();
  return *std::move(bytes);
}

void pack_with_writer(benchmark::State& state) {
  std::size_t size = 0;
  for (auto _ : state) size = pack_ours().size();
  state.counters["archive_bytes"] = static_cast<double>(size);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * tree().bytes));
}

void pack_with_zip_r(benchmark::State& state) {
  const fs::path out = tree().root.parent_path() / "infozip.zip";
  for (auto _ : state) {
    fs::remove(out);
    run("zip", {"-q", "-r", out.string(), "tree"}, tree().root.parent_path());
  }
  state.counters["archive_bytes"] = static_cast<double>(fs::file_size(out));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * tree().bytes));
}

void read_with_reader(benchmark::State& state) {
  const fs::path file = tree().root.parent_path() / "ours.zip";
  std::ofstream(file, std::ios::binary) << pack_ours();
  for (auto _ : state) {
    const std::string bytes = read_file(file);
    auto archive = zip::Archive::open(bytes);
    if (!archive) std::abort();
    for (std::size_t i = 0; i < archive->entry_count(); ++i) {
      auto reader = archive->open_entry(i);
      if (!reader) std::abort();
      auto data = reader->read_up_to(archive->entry(i).uncompressed_size + 1);
      if (!data || !reader->at_end()) std::abort();
      benchmark::DoNotOptimize(data->data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * tree().bytes));
}

void read_with_unzip_t(benchmark::State& state) {
  const fs::path file = tree().root.parent_path() / "ours.zip";
  std::ofstream(file, std::ios::binary) << pack_ours();
  for (auto _ : state) run("unzip", {"-tq", file.string()}, tree().root.parent_path());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * tree().bytes));
}

// Child processes spend their time outside this process, so wall-clock time
// is the only fair measure.
BENCHMARK(pack_with_writer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(pack_with_zip_r)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(read_with_reader)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(read_with_unzip_t)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
