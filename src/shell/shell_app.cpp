#include "shell/shell_app.hpp"

#include <glib-unix.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "main/fatal_stop.hpp"
#include "os/folders.hpp"
#include "os/opener_scheme.hpp"
#include "shell/config/app_config.hpp"
#include "shell/main_loop.hpp"

namespace varnex::shell {
namespace {

// The page reads these keys of an available update.
nlohmann::json update_for_page(const updater::UpdateInfo& u) {
  nlohmann::json out = {{"version", u.version}, {"currentVersion", u.current_version}};
  if (u.notes) out["body"] = *u.notes;
  if (u.date) out["date"] = *u.date;
  return out;
}

std::string program_file(const std::string& argv0) {
  // The file itself, so a restart after an update runs the new one.
  if (const char* appimage = std::getenv("APPIMAGE"); appimage != nullptr && *appimage != '\0') return appimage;
  std::string path = os::own_executable().string();
  if (path.empty()) return argv0;
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return path;
}

}  // namespace

ShellApp::ShellApp(std::vector<std::string> argv, ShellConfig config)
    : argv_(std::move(argv)), config_(std::move(config)) {
  program_ = program_file(argv_.empty() ? std::string("varnex") : argv_[0]);
  app_ = GObjectRef<GtkApplication>::adopt(
      gtk_application_new(std::string(kAppId).c_str(), G_APPLICATION_HANDLES_COMMAND_LINE));
  connect_signal(app_.get(), "command-line", &on_command_line, this);
  handle_ = std::make_unique<ShellAppHandle>(
      [this](std::string_view event, std::string_view payload) { deliver_event(event, payload); },
      [this]() -> GtkWindow* { return window_ ? window_->gtk_window() : nullptr; });
}

ShellApp::~ShellApp() {
  window_.reset();
  core_.reset();
}

int ShellApp::run() {
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(app_.get()), nullptr, &error)) {
    const FatalStop stop = run_failed(error->message);
    g_error_free(error);
    fatal_stop(stop);
  }
  g_unix_signal_add(SIGTERM, &on_terminate, this);
  g_unix_signal_add(SIGINT, &on_terminate, this);
  std::vector<char*> args;
  for (auto& a : argv_) args.push_back(a.data());
  args.push_back(nullptr);
  const int status = g_application_run(G_APPLICATION(app_.get()), static_cast<int>(argv_.size()), args.data());
  // No dialog answers once the loop has ended: a worker waiting on one
  // would hold the core's stop for ever.
  handle_->close_dialogs();
  if (!restart_requested_) return status;

  window_.reset();
  // The core stops before the process is replaced: its tasks end and what
  // they write is on disk.
  core_.reset();
  std::vector<char*> again;
  again.push_back(program_.data());
  for (std::size_t i = 1; i < argv_.size(); ++i) again.push_back(argv_[i].data());
  again.push_back(nullptr);
  execv(program_.c_str(), again.data());
  std::fprintf(stderr, "varnex: could not restart %s: %s\n", program_.c_str(), std::strerror(errno));
  return 1;
}

int ShellApp::on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer self) {
  auto* shell = static_cast<ShellApp*>(self);
  gint argc = 0;
  gchar** argv = g_application_command_line_get_arguments(command_line, &argc);
  std::vector<std::string> args(argv, argv + argc);
  g_strfreev(argv);
  if (g_application_command_line_get_is_remote(command_line)) {
    // A link is the one argument after the program path; the shell's own
    // flags count too, so a test start never hands one over.
    shell->second_launch(args);
  } else {
    shell->first_launch(split_launch_arguments(args));
  }
  return 0;
}

gboolean ShellApp::on_terminate(gpointer self) {
  static_cast<ShellApp*>(self)->close_window();
  return G_SOURCE_CONTINUE;
}

void ShellApp::first_launch(const LaunchArguments& launch) {
  if (core_) return;
  const os::EnvLookup env = os::process_environment();
  core_ = std::make_unique<Core>(FolderLookup{
      .app_data = [env] { return os::app_data_dir(env); },
      .documents = [env] { return os::documents_dir(env); },
  });
  deep_links_ = std::make_unique<DeepLinkAddon>(launch.argv);
  // The set-up hook runs before the page exists, so before its first call.
  if (auto set_up = core_->setup(*handle_, *deep_links_); !set_up) fatal_stop(set_up.error());

  // The page's first question is the stored sign-in: the keyring is read
  // on a worker while the window and the page load.
  core_->state().runtime.workers().post([&auth = core_->state().auth] { auth.preload(); });
  const WindowOptions options{.website_data = core_->state().folders.app_data / "webview",
                              .automation = launch.automation};
  window_ = std::make_unique<MainWindow>(app_.get(), options, *this, [] {});
}

void ShellApp::second_launch(const std::vector<std::string>& argv) {
  if (deep_links_) deep_links_->second_launch(argv);
  if (window_) window_->bring_forward();
}

void ShellApp::deliver_event(std::string_view event, std::string_view payload_json) {
  if (window_) window_->emit(event, payload_json);
}

void ShellApp::call_core(std::string name, nlohmann::json args, ReplySlot reply) {
  if (!core_) return std::move(reply).answer(command_not_found(name));
  // The request's reply channel is the slot the channel made.
  auto slot = std::make_shared<ReplySlot>(std::move(reply));
  core_->dispatcher().dispatch(CommandRequest(std::move(name), std::move(args), *handle_,
                                            [slot](CommandReply r) { std::move(*slot).answer(std::move(r)); }));
}

void ShellApp::updater_check(ReplySlot reply) {
  if (!core_) return std::move(reply).answer(CommandReply::failure_text("the updater is not ready"));
  core_->state().runtime.workers().post([this, reply = std::move(reply)]() mutable {
    auto found = updater::check(config_.updater);
    if (!found) return std::move(reply).answer(CommandReply::failure_text(found.error().text()));
    {
      std::lock_guard lock(update_mutex_);
      found_update_ = *found;
    }
    std::move(reply).answer(*found ? CommandReply::json(update_for_page(**found).dump()) : CommandReply::json("null"));
  });
}

void ShellApp::updater_download_and_install(ReplySlot reply) {
  std::optional<updater::UpdateInfo> update;
  {
    std::lock_guard lock(update_mutex_);
    update = found_update_;
  }
  if (!core_ || !update) {
    return std::move(reply).answer(CommandReply::failure_text("there is no update to install; check for one first"));
  }
  auto claim = installing_.try_claim();
  if (!claim) return std::move(reply).answer(CommandReply::failure_text("an update is being installed already"));
  // The task owns the claim: it ends when the task does, however it ends.
  core_->state().runtime.workers().post([this, claim = std::move(*claim), update = std::move(*update),
                                         reply = std::move(reply)]() mutable {
    runtime::EventSink& events = handle_->events();
    const updater::DownloadEvents progress{
        .started =
            [&](std::optional<std::uint64_t> length) {
              nlohmann::json payload = {{"kind", "started"}};
              if (length) payload["contentLength"] = *length;
              events.emit(kUpdateDownloadEvent, payload);
            },
        .progress =
            [&](std::uint64_t chunk) {
              events.emit(kUpdateDownloadEvent, nlohmann::json{{"kind", "progress"}, {"chunkLength", chunk}});
            },
        .finished = [&] { events.emit(kUpdateDownloadEvent, nlohmann::json{{"kind", "finished"}}); },
    };
    updater::SystemInstaller installer;
    auto installed = updater::download_and_install(config_.updater, update, progress, installer);
    std::move(reply).answer(installed ? CommandReply::json("null") : CommandReply::failure_text(installed.error().text()));
  });
}

void ShellApp::restart() {
  restart_requested_ = true;
  close_window();
}

void ShellApp::close_window() {
  // After the current reply has gone out; the application ends with its
  // last window.
  g_idle_add(
      [](gpointer self) -> gboolean {
        auto* shell = static_cast<ShellApp*>(self);
        if (shell->window_) shell->window_->close();
        return G_SOURCE_REMOVE;
      },
      this);
}

}  // namespace varnex::shell
