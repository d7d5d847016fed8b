// An active session over a temporary workspace, signed in against the
// loopback platform, with a recording application handle.
#pragma once

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_platform/auth_routes.hpp"
#include "command/recording_app_handle.hpp"
#include "session/fixture.hpp"
#include "session/session_core.hpp"
#include "support/temp_dir.hpp"

namespace varnex::testing_support {

// The state address of the fixture's session.
inline constexpr std::string_view kState = "/api/sim/sessions/s-1/state";

struct RoadFixture {
  TempDir dir;
  fake::FakePlatform server;
  fake::FakeSignIn sign_in{server};
  session::SessionCore core{sign_in.clock()};
  RecordingAppHandle app;

  RoadFixture() {
    sign_in.sign_in_as();
    core.state.set_app_data(dir.path());
    core.state.mark_initialized();
  }

  std::filesystem::path root() const { return dir.path() / "sessions" / "s-1"; }

  void activate(std::uint64_t server_revision = 5) {
    std::filesystem::create_directories(root() / ".varnex");
    core.state.update([&](session::SessionFields& f) {
      f.status = session::SessionStatus::active;
      f.platform_session_id = "s-1";
      f.workspace_root = root();
      f.server_revision = server_revision;
    });
  }

  // A file saved by the candidate: written and marked dirty.
  void save(const std::string& path, std::string_view text) {
    put(root() / path, text);
    EXPECT_TRUE(core.sync.mark_path_dirty(path));
  }

  std::vector<nlohmann::json> event_lines() const {
    std::vector<nlohmann::json> out;
    std::istringstream in(slurp(root() / ".varnex" / "events.jsonl"));
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) out.push_back(nlohmann::json::parse(line));
    }
    return out;
  }

  std::size_t sync_changed_count() { return app.recorded_events().named("sync-changed").size(); }
};

}  // namespace varnex::testing_support
