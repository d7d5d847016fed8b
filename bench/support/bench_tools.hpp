// Shared by the benchmarks: whole-file reads and Info-ZIP's programs run as
// child processes (a failure ends the run: a benchmark has no one to tell).
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "auth/auth.hpp"
#include "os/credential_store_memory.hpp"
#include "os/find_executable.hpp"
#include "os/process/process.hpp"

namespace varnex::bench {

inline std::string read_file(const std::filesystem::path& p) {
  std::string bytes(std::filesystem::file_size(p), '\0');
  std::ifstream(p, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// A new private folder under the system's temporary folder, named
// "{prefix}-XXXXXX"; aborts when it cannot be made.
inline std::filesystem::path make_temp_folder(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

// A sign-in with nothing stored, over an in-memory keyring: what the
// engineering state carries where a benchmark sends nothing.
struct SignedOut {
  SystemClock clock;
  config::DesktopConfigCache desktop_config;
  RecentErrorLog recent_errors{clock};
  auth::AuthContext auth{std::make_shared<os::MemoryCredentialStore>(), clock, desktop_config, recent_errors};
};

// The median of a run of times with its spread, lowest to highest: on a
// machine others share, the spread says how far the median can be trusted.
struct Spread {
  double median = 0;
  double low = 0;
  double high = 0;
};

inline Spread spread_of(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], times.front(), times.back()};
}

// Runs a program found on PATH in `cwd`; aborts unless it exits with 0.
inline void run(const std::string& name, std::vector<std::string> args, const std::filesystem::path& cwd) {
  const char* path = std::getenv("PATH");
  const auto program = os::find_executable_on_path(name, path != nullptr ? path : "");
  if (!program) {
    std::fprintf(stderr, "%s is not on PATH\n", name.c_str());
    std::abort();
  }
  auto outcome = os::run_process(os::ProcessSpec{*program, std::move(args), std::nullopt, cwd}, os::RunLimits{});
  if (!outcome || !outcome->exit || outcome->exit->code != 0) std::abort();
}

}  // namespace varnex::bench
