// The process-wide states, built once at start-up and handed by reference to
// every module that needs one, so tests can build their own over temporary
// folders. Each state guards itself with its own lock.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "diagnostics/recent_errors.hpp"
#include "util/clock.hpp"
#include "runtime/runtime.hpp"

namespace varnex::auth {
class AuthContext;
}
namespace varnex::task::standard {
struct EngState;
}
namespace varnex::session {
struct SessionCore;
}
namespace varnex::version {
class VersionCheckCache;
}

// The engineering folders live with the task family, above this layer; a
// user of eng_dirs includes task/folders/eng_dirs.hpp itself.
namespace varnex::task::folders {
class EngDirs;
}

namespace varnex {

// Fixed by the set-up hook before any command runs; read-only afterwards.
struct AppFolders {
  std::filesystem::path app_data;                   // resolved, not created
  std::optional<std::filesystem::path> documents;  // none when not configured or missing
};

// The newest assignment link's task id (lower-case UUID), until the page
// takes it. Links arrive on the main thread; the take may come from anywhere.
class PendingAssignmentLink {
 public:
  void put(std::string task_id) {
    std::lock_guard lock(mutex_);
    task_id_ = std::move(task_id);
  }
  std::optional<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(task_id_, std::nullopt);
  }

 private:
  std::mutex mutex_;
  std::optional<std::string> task_id_;
};

struct AppState {
  runtime::Runtime& runtime;
  Clock& clock;
  AppFolders& folders;
  task::folders::EngDirs& eng_dirs;  // set once by the set-up hook
  version::VersionCheckCache& version_check;
  // Every failure that reached the page, and other failures worth a look.
  RecentErrorLog& recent_errors;
  // The one sign-in; every authorised platform call is handed it.
  auth::AuthContext& auth;
  // The engineering tasks' state (record locks, hand-ins), shared by the
  // standard and authored tasks and the editor.
  task::standard::EngState& eng;
  // The simulation session module; the Core sets it, tests may leave it out.
  session::SessionCore* session = nullptr;
  PendingAssignmentLink pending_link{};
  // Held across every read-modify-write of projects/links.json.
  std::mutex link_store_lock{};
  // Held across every read-modify-write of reports/report_folders.json.
  std::mutex report_folders_lock{};
  // Modules add their states here as they land (and to Core in
  // main/app_setup.hpp, which owns them).
};

}  // namespace varnex
