// Which client versions the platform still accepts. The check never fails:
// every problem gives `unknown`, which callers treat as no objection. One
// answer serves every caller for 300 seconds.
//
// client_version_status may send a request: workers only.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "command/app_state.hpp"
#include "command/command_table.hpp"
#include "util/clock.hpp"

namespace varnex::version {

inline constexpr std::chrono::seconds kCacheLifetime{300};

struct Current {
  bool update_available = false;
  std::optional<std::string> latest;
  std::optional<std::string> download_url;
  bool operator==(const Current&) const = default;
};

struct Blocked {
  std::string current;
  std::string minimum;  // as the platform sent it
  std::optional<std::string> download_url;
  bool operator==(const Blocked&) const = default;
};

struct Unknown {
  bool operator==(const Unknown&) const = default;
};

using ClientVersionStatus = std::variant<Current, Blocked, Unknown>;

// {"kind":"current","update_available":…,"latest":…,"download_url":…} and so
// on; absent texts as null.
std::string write_client_version_status(const ClientVersionStatus& status);

using VersionTriple = std::array<std::uint64_t, 3>;
// "0.2.1", " v0.2.1 ", "0.2.1-beta.3", "0.2.1+build7" → (0, 2, 1).
std::optional<VersionTriple> parse_version(std::string_view text);

// The last answer with its time on the monotonic clock. The Core owns one
// on its clock; tests build their own on a clock they move.
class VersionCheckCache {
 public:
  explicit VersionCheckCache(const Clock& clock) : clock_(&clock) {}

  std::optional<ClientVersionStatus> fresh_entry();
  void store(const ClientVersionStatus& status);

 private:
  const Clock* clock_;
  std::mutex mutex_;
  std::optional<std::pair<std::chrono::steady_clock::time_point, ClientVersionStatus>> entry_;
};

// The cached check (command check_client_version, the session start).
ClientVersionStatus client_version_status(VersionCheckCache& cache);

// Registers check_client_version.
void register_version_commands(CommandTable& table, AppState& state);

}  // namespace varnex::version
