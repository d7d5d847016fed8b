// Times collect_list through the dispatcher on a tree of 48,000 files in
// 1,000 folders (49,000 entries) with .gitignore files at a few levels,
// beside `find … -printf '%s %p\n'` with the folders the rules leave out
// pruned: every file kept, with its size, which is what the listing answers.
// Both with a warm cache, taking turns; prints the median of each with its
// spread (lowest to highest) and the ratio of the medians.
//
//   bench_collect [runs]      (default 15)
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/support/bench_tools.hpp"
#include "collect/collect_list.hpp"
#include "collect/scan.hpp"
#include "command/command_row.hpp"
#include "command/recording_app_handle.hpp"
#include "diagnostics/recent_errors.hpp"
#include "main/dispatch.hpp"
#include "os/find_executable.hpp"
#include "os/process/process.hpp"
#include "records/json/json.hpp"

namespace fs = std::filesystem;
using namespace varnex;
using BenchClock = std::chrono::steady_clock;

namespace {

void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

void build_tree(const fs::path& root) {
  write(root / ".gitignore", "*.log\ncache-*/\n/top3/sub07/\n");
  for (int t = 0; t < 10; ++t) {
    const fs::path top = root / fmt::format("top{}", t);
    fs::create_directories(top);
    if (t % 3 == 0) write(top / ".gitignore", "gen-*\n!gen-keep\ntmp/\n");
    for (int f = 0; f < 48; ++f) write(top / fmt::format("file{:02}.txt", f), "content\n");
    for (int s = 0; s < 99; ++s) {
      // A few names the rules prune: cache-*, gen-* and one anchored path.
      std::string name = fmt::format("sub{:02}", s);
      if (s == 50) name = "cache-a";
      if (s == 60) name = "gen-x";
      const fs::path sub = top / name;
      fs::create_directories(sub);
      for (int f = 0; f < 48; ++f) write(sub / fmt::format("file{:02}.txt", f), "content\n");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  const fs::path tmp = bench::make_temp_folder("varnex-bench");
  const fs::path root = tmp / "project";
  fs::create_directories(root);
  build_tree(root);

  const char* path_env = std::getenv("PATH");
  os::ProcessSpec git;
  git.program = os::find_executable_on_path("git", path_env ? path_env : "/usr/bin:/bin").value_or("/usr/bin/git");
  git.environment = os::Environment{{"HOME", tmp.string()}, {"PATH", "/usr/bin:/bin"}, {"GIT_CONFIG_NOSYSTEM", "1"}};
  git.working_dir = root;
  git.args = {"init", "-q"};
  if (auto r = os::run_process(git, {}); !r || !r->exit || r->exit->code != 0) {
    std::fprintf(stderr, "git init failed\n");
    return 1;
  }
  // The folders the scan leaves out of this tree: .git, "cache-*/" at any
  // level, "gen-*" below the tops with their own .gitignore, "/top3/sub07/".
  const std::string top = root.string();
  os::ProcessSpec find;
  find.program = os::find_executable_on_path("find", path_env ? path_env : "/usr/bin:/bin").value_or("/usr/bin/find");
  find.working_dir = root;
  find.args = {top, "-type", "d", "(", "-name", ".git", "-o", "-name", "cache-*", "-o", "-path", top + "/top3/sub07",
               "-o", "-path", top + "/top[0369]/gen-*", ")", "-prune", "-o", "-type", "f", "-printf", "%s %p\n"};

  SystemClock clock;
  RecentErrorLog failures{clock};
  runtime::TaskPool blocking("blocking", 2, failures);
  runtime::TaskPool workers("worker", 2, failures);
  CommandTable table;
  const collect::ProjectFolder folder{fs::canonical(root), "project"};
  // The command row over a lookup that knows one link.
  table.add(async_command(
      "collect_list", with_args(args::text("linkId")),
      [&](std::string link_id) -> Result<CollectListing> {
        if (link_id != "bench") return fail(AppError::not_found("connected project"));
        return collect::collect_list_on(blocking, [&]() -> Result<collect::ProjectFolder> { return folder; });
      },
      json::WriteResult{}));
  Dispatcher dispatcher(table, workers, failures);
  RecordingAppHandle handle;

  std::size_t reply_bytes = 0;
  auto time_scan = [&] {
    const auto start = BenchClock::now();
    std::promise<CommandReply> promise;
    auto answered = promise.get_future();
    dispatcher.dispatch(CommandRequest("collect_list", CommandPayload(nlohmann::json{{"linkId", "bench"}}), handle,
                                       [&promise](CommandReply r) { promise.set_value(std::move(r)); }));
    const CommandReply reply = answered.get();
    const auto end = BenchClock::now();
    if (reply.kind != ReplyKind::Json) {
      std::fprintf(stderr, "collect_list failed: %s\n", reply.body.c_str());
      std::exit(1);
    }
    reply_bytes = reply.body.size();
    return std::chrono::duration<double, std::milli>(end - start).count();
  };
  std::size_t find_bytes = 0;
  auto time_find = [&] {
    const auto start = BenchClock::now();
    auto r = os::run_process(find, {});
    const auto end = BenchClock::now();
    if (!r || !r->exit || r->exit->code != 0) {
      std::fprintf(stderr, "find failed\n");
      std::exit(1);
    }
    find_bytes = r->out.bytes.size();
    return std::chrono::duration<double, std::milli>(end - start).count();
  };

  // The walk alone, without the command's reply.
  auto time_walk = [&] {
    const auto start = BenchClock::now();
    auto scanned = collect::scan_project(folder.path, collect::kCollectMaxEntries, collect::kCollectMaxDepth);
    const auto end = BenchClock::now();
    if (!scanned) std::exit(1);
    return std::chrono::duration<double, std::milli>(end - start).count();
  };

  time_scan();  // warm the cache
  time_find();
  std::vector<double> scans, finds, walks;
  for (int i = 0; i < runs; ++i) {
    walks.push_back(time_walk());
    scans.push_back(time_scan());
    finds.push_back(time_find());
  }
  const bench::Spread scan = bench::spread_of(scans);
  const bench::Spread walk = bench::spread_of(walks);
  const bench::Spread peer = bench::spread_of(finds);
  std::printf("tree: 48000 files in 1000 folders (49000 entries), %d runs each\n", runs);
  std::printf("collect_list via dispatcher: median %.2f ms (%.2f-%.2f, reply %zu bytes)\n", scan.median, scan.low,
              scan.high, reply_bytes);
  std::printf("the walk alone (scan_project): median %.2f ms (%.2f-%.2f)\n", walk.median, walk.low, walk.high);
  std::printf("find -printf '%%s %%p\\n', same folders pruned: median %.2f ms (%.2f-%.2f, %zu bytes)\n", peer.median,
              peer.low, peer.high, find_bytes);
  std::printf("ratio: %.2f\n", scan.median / peer.median);

  workers.wait_idle();
  std::error_code ec;
  fs::remove_all(tmp, ec);
  return 0;
}
