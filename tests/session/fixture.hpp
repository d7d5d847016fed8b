// An application data folder in a temporary folder with the session module's
// states over it, for the session suites; the file helpers come with it.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "session/session_core.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace varnex::testing_support {

inline std::string golden(const std::string& relative) {
  return slurp(std::filesystem::path(VARNEX_SOURCE_DIR) / "tests" / relative);
}

struct SessionFixture {
  TempDir dir;
  SystemClock clock;
  session::SessionCore core{clock};
  std::optional<std::string> user = "user-1";

  SessionFixture() {
    core.state.set_user_source([this] { return user; });
  }
  std::filesystem::path app_data() const { return dir.path(); }
  std::filesystem::path sessions() const { return dir.path() / "sessions"; }
  std::filesystem::path workspace(const std::string& id = "s1") const { return sessions() / id; }

  void init() { session::init_session_state(core.state, core.recovery, core.sync, app_data()); }

  // An active session over a workspace folder that exists.
  void activate(const std::string& id = "s1") {
    core.state.set_app_data(app_data());
    core.state.mark_initialized();
    std::filesystem::create_directories(workspace(id) / ".varnex");
    core.state.update([&](session::SessionFields& f) {
      f.status = session::SessionStatus::active;
      f.platform_session_id = id;
      f.workspace_root = workspace(id);
    });
  }
};

}  // namespace varnex::testing_support
