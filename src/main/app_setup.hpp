// Start-up of the core: the process-wide states, the command table, the
// dispatcher and the set-up hook. The desktop shell and the headless runner
// each build one Core and run its set-up once before the first command.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "auth/auth.hpp"
#include "command/app_handle.hpp"
#include "command/app_state.hpp"
#include "command/command_table.hpp"
#include "main/deep_link_handoff.hpp"
#include "main/dispatch.hpp"
#include "main/fatal_stop.hpp"
#include "util/clock.hpp"
#include "runtime/runtime.hpp"
#include "session/session_core.hpp"
#include "task/authored/authored.hpp"
#include "task/editor/editor.hpp"
#include "task/standard/standard.hpp"
#include "version/version_check.hpp"

namespace varnex {

// Where the set-up hook finds the two folders it fixes.
struct FolderLookup {
  // None when the folder cannot be resolved (a fatal stop).
  std::function<std::optional<std::filesystem::path>()> app_data;
  // None when there is no Documents folder (not a failure).
  std::function<std::optional<std::filesystem::path>()> documents;
};

// The OS layer's folders: {XDG data folder}/ai.varnex.desktop and the XDG
// documents folder, read from this process's environment.
FolderLookup system_folders();

// The set-up hook, in its order: the soft limit of open files raised to the
// hard one, SIGXFSZ ignored (a write past a file size limit fails instead),
// the application data folder (a fatal stop when it does not
// resolve), the Documents folder, the engineering folders (the project root
// falls back into the data folder without Documents), the links the process
// was started with (only assignment links take effect there), then the
// listener of later links. Main thread, once per process.
std::expected<void, FatalStop> setup_app(AppState& state, const FolderLookup& folders,
                                         const DeepLinkRoutes& routes, AppHandle& app, DeepLinkSource& links);

class Core {
 public:
  // `credentials` null: the sign-in is kept in the desktop keyring, opened
  // on first use; tests hand in a store of their own.
  explicit Core(FolderLookup folders = system_folders(), runtime::PoolSizes sizes = runtime::default_pool_sizes(),
                std::shared_ptr<os::CredentialStore> credentials = nullptr);
  // Waits for every task in flight before the states go away.
  ~Core();

  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  AppState& state() { return state_; }
  const CommandTable& table() const { return table_; }
  const Dispatcher& dispatcher() const { return dispatcher_; }

  // Main thread. Runs the set-up hook the first time; later calls do nothing.
  // `app` and `links` must live as long as the Core.
  std::expected<void, FatalStop> setup(AppHandle& app, DeepLinkSource& links);

 private:
  // First: the recent-error log stamps its entries by it.
  SystemClock clock_;
  // Next, so it outlives every pool and command that records into it.
  RecentErrorLog recent_errors_;
  runtime::Runtime runtime_;
  AppFolders folders_;
  task::folders::EngDirs eng_dirs_;
  version::VersionCheckCache version_check_;
  config::DesktopConfigCache desktop_config_;
  auth::AuthContext auth_;
  task::standard::EngState eng_{eng_dirs_, auth_};
  // The authored tasks' and the editor's states, over the engineering one.
  task::authored::AuthoredState authored_{eng_};
  task::editor::EditorState editor_{eng_};
  session::SessionCore session_;
  FolderLookup lookup_;
  AppState state_;
  CommandTable table_;
  DeepLinkRoutes routes_;
  Dispatcher dispatcher_;
  // This core's own: signing out puts its session back to idle.
  auth::SignOutHook sign_out_;
  bool set_up_ = false;
};

}  // namespace varnex
