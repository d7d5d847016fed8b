// An active session over a temporary workspace, signed in against the
// loopback platform, with the test command and package file a case needs.
#pragma once

#include <fstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "session/fixture.hpp"
#include "sync_road/road_fixture.hpp"
#include "test_runs/test_runs.hpp"

namespace varnex::test_runs::testing {

using testing_support::put;
using testing_support::slurp;

class RunWorld : public ::testing::Test, protected testing_support::RoadFixture {
 protected:
  RunWorld() { activate(); }

  void test_command(const nlohmann::json& command) { put(root() / ".varnex" / "test-command.json", command.dump()); }
  void package(std::string_view text) { put(root() / ".varnex" / "package.json", text); }

  std::vector<nlohmann::json> tests_run_events() const {
    std::vector<nlohmann::json> out;
    for (auto& line : event_lines()) {
      if (line["kind"] == "tests_run") out.push_back(line);
    }
    return out;
  }
};

// A process that no longer runs: gone, or a zombie nobody reaps.
inline bool stopped_running(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = all.rfind(')');
  return close != std::string::npos && close + 2 < all.size() && all[close + 2] == 'Z';
}

inline bool eventually_stopped(int pid) {
  for (int i = 0; i < 300; ++i) {
    if (stopped_running(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace varnex::test_runs::testing
