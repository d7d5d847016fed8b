// The command get_events over session logs of 7, 28 and 63 MB made of the
// client's own "file_saved" lines (about 200 bytes each), warm in the page
// cache: wall time and peak memory above the process's floor, beside
// `jq -c -s .` over the same file, and beside the whole-file road the
// command took before it read the log a line at a time (the file read whole,
// every line into a list of records, the list written out).
// Each measurement runs in a child process of its own, so no run inherits
// another's freed memory; the child reports its resident memory before the
// call and its high-water mark after it.
// Run by hand: build/release/bench_events (medians of 5 runs, lowest and
// highest in brackets).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/support/bench_tools.hpp"
#include "events/event_log.hpp"
#include "os/find_executable.hpp"
#include "records/json/json.hpp"
#include "session/session_state.hpp"
#include "files/file_read.hpp"
#include "util/unicode.hpp"

namespace {

namespace fs = std::filesystem;
using namespace varnex;

constexpr int kRuns = 5;

// A log of about `bytes` bytes as the workspace's file saves write it.
std::uint64_t write_log(const fs::path& path, std::uint64_t bytes) {
  std::ofstream out(path, std::ios::binary);
  std::uint64_t written = 0;
  std::uint64_t seq = 1;
  for (; written < bytes; ++seq) {
    Event event;
    event.seq = seq;
    event.ts = fmt::format("2026-12-15T10:{:02d}:{:02d}.{:06d}+00:00", seq / 60 % 60, seq % 60, seq % 1'000'000);
    event.kind = "file_saved";
    const std::string digest = fmt::format("{:016x}", seq * 0x9e3779b97f4a7c15ull);
    event.payload = {{"bytes", 100 + seq % 4000},
                     {"path", fmt::format("src/module_{}/file_{}.py", seq % 17, seq % 211)},
                     {"rev", 1 + seq % 40},
                     {"sha256", digest + digest + digest + digest}};
    const std::string line = json::to_json_line(event);
    out << line;
    written += line.size();
  }
  return seq - 1;
}

std::uint64_t status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(key)) return std::strtoull(line.c_str() + std::string_view(key).size(), nullptr, 10);
  }
  std::abort();
}

struct Sample {
  double ms = 0;
  double peak_mib = 0;  // above the floor
};

// Runs `work` in a child process and reads back its time and peak memory.
template <typename Work>
Sample in_child(Work&& work) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) std::abort();
  const pid_t child = ::fork();
  if (child < 0) std::abort();
  if (child == 0) {
    ::close(pipe_fds[0]);
    const std::uint64_t floor = status_kib("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    const std::size_t size = work();
    const auto stop = std::chrono::steady_clock::now();
    const std::uint64_t peak = status_kib("VmHWM:");
    const Sample sample{std::chrono::duration<double, std::milli>(stop - start).count(),
                        static_cast<double>(peak > floor ? peak - floor : 0) / 1024.0};
    if (size == 0 || ::write(pipe_fds[1], &sample, sizeof sample) != sizeof sample) ::_exit(1);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  Sample sample;
  const bool read = ::read(pipe_fds[0], &sample, sizeof sample) == sizeof sample;
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
  return sample;
}

// jq as a child: wall time, and its peak resident memory above what it holds
// for an empty input.
Sample jq_run(const std::string& jq, const fs::path& file) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child < 0) std::abort();
  if (child == 0) {
    const int null_fd = ::open("/dev/null", O_WRONLY);
    ::dup2(null_fd, 1);
    ::execl(jq.c_str(), "jq", "-c", "-s", ".", file.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(child, &status, 0, &usage);
  const auto stop = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
  return {std::chrono::duration<double, std::milli>(stop - start).count(), static_cast<double>(usage.ru_maxrss) / 1024.0};
}

// The command as it was: the file read whole, every line into a list of
// records, and the list written as one text.
std::size_t whole_file_road(const fs::path& log) {
  auto text = read_capped_file(log, kStateFileMaxBytes);
  if (!text || !is_valid_utf8(*text)) std::abort();
  std::vector<Event> events;
  std::string_view rest(*text);
  while (!rest.empty()) {
    const std::size_t lf = rest.find('\n');
    const std::string_view line = trim_unicode_white_space(rest.substr(0, lf));
    rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
    if (line.empty()) continue;
    auto event = json::read_json<Event>(line);
    if (!event) std::abort();
    events.push_back(std::move(*event));
  }
  return json::to_json_text(events).size();
}

struct Row {
  std::vector<double> ms, mib;
  void add(const Sample& s) {
    ms.push_back(s.ms);
    mib.push_back(s.peak_mib);
  }
  std::string text() const {
    const auto t = bench::spread_of(ms);
    const auto m = bench::spread_of(mib);
    return fmt::format("{:8.0f} ms [{:.0f}-{:.0f}]  {:6.1f} MiB [{:.1f}-{:.1f}]", t.median, t.low, t.high, m.median,
                       m.low, m.high);
  }
};

}  // namespace

int main() {
  const char* path_env = std::getenv("PATH");
  const auto jq = os::find_executable_on_path("jq", path_env != nullptr ? path_env : "");
  if (!jq) {
    std::fprintf(stderr, "jq is not on PATH\n");
    return 1;
  }
  const fs::path folder = bench::make_temp_folder("varnex-bench-events");
  fs::create_directories(folder / "ws" / ".varnex");
  const fs::path log = folder / "ws" / ".varnex" / "events.jsonl";
  SystemClock clock;
  session::SessionState session{clock};
  session.update([&](session::SessionFields& f) { f.workspace_root = folder / "ws"; });

  // jq's own floor: what it holds for an input of nothing.
  std::ofstream(folder / "empty.jsonl").flush();
  std::vector<double> floors;
  for (int i = 0; i < kRuns; ++i) floors.push_back(jq_run(jq->string(), folder / "empty.jsonl").peak_mib);
  const double jq_floor = bench::spread_of(floors).median;

  std::printf("%-6s %8s  %-42s %-42s %-42s\n", "log", "events", "get_events (line at a time)",
              "whole-file road (before)", "jq -c -s . (peak above its floor)");
  for (const std::uint64_t megabytes : {7, 28, 63}) {
    const std::uint64_t events = write_log(log, megabytes * 1'000'000);
    const auto bytes = fs::file_size(log);
    (void)bench::read_file(log);  // into the page cache
    Row streamed, whole, tool;
    for (int i = 0; i < kRuns; ++i) {
      streamed.add(in_child([&] {
        session::EventSeqCounter counter;
        auto reply = events::get_events(session, counter);
        if (!reply) std::abort();
        return reply->size();
      }));
      whole.add(in_child([&] { return whole_file_road(log); }));
      Sample jq_sample = jq_run(jq->string(), log);
      jq_sample.peak_mib = std::max(0.0, jq_sample.peak_mib - jq_floor);
      tool.add(jq_sample);
    }
    std::printf("%3.0f MB %8llu  %-42s %-42s %-42s\n", static_cast<double>(bytes) / 1e6,
                static_cast<unsigned long long>(events), streamed.text().c_str(), whole.text().c_str(),
                tool.text().c_str());
    std::fflush(stdout);
  }
  fs::remove_all(folder);
  return 0;
}
