// The desktop program: one GtkApplication per user ("ai.varnex.desktop"),
// whose first launch sets up the core and opens the window "main", and
// whose later launches hand their arguments to it. Hosts the six shell
// commands of the page.
//
// Main thread only, except the updater's work, which runs on the workers.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "main/app_setup.hpp"
#include "shell/command_channel.hpp"
#include "shell/gtk_compat.hpp"
#include "shell/channel/channel_policy.hpp"
#include "shell/deep_links/deep_link_addon.hpp"
#include "shell/main_window.hpp"
#include "shell/shell_app_handle.hpp"
#include "updater/updater.hpp"

namespace varnex::shell {

// The built-in configuration beyond the constants of app_config.hpp.
struct ShellConfig {
  updater::UpdaterConfig updater;
  static ShellConfig builtin() { return {updater::builtin_config()}; }
};

class ShellApp final : public ChannelHost {
 public:
  ShellApp(std::vector<std::string> argv, ShellConfig config);
  ~ShellApp() override;

  // Runs until the window has closed. Answers the exit status; a restart
  // asked for by the page replaces the process instead of returning.
  int run();

  void call_core(std::string name, nlohmann::json args, ReplySlot reply) override;
  void updater_check(ReplySlot reply) override;
  void updater_download_and_install(ReplySlot reply) override;
  void restart() override;
  void close_window() override;

 private:
  static int on_command_line(GApplication* app, GApplicationCommandLine* command_line, gpointer self);
  static gboolean on_terminate(gpointer self);
  void first_launch(const LaunchArguments& launch);
  void second_launch(const std::vector<std::string>& argv);
  void deliver_event(std::string_view event, std::string_view payload_json);

  std::vector<std::string> argv_;
  ShellConfig config_;
  std::string program_;  // this program's file, for a restart
  GObjectRef<GtkApplication> app_;
  // Declared before the core, which holds on to both until it is gone.
  std::unique_ptr<ShellAppHandle> handle_;
  std::unique_ptr<DeepLinkAddon> deep_links_;
  std::unique_ptr<Core> core_;  // built by the first launch
  std::unique_ptr<MainWindow> window_;
  bool restart_requested_ = false;

  std::mutex update_mutex_;
  std::optional<updater::UpdateInfo> found_update_;  // from the last check
  updater::InstallGate installing_;
};

}  // namespace varnex::shell
