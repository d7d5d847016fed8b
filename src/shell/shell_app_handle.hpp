// The application handle that command bodies reach: events to the page of
// the window "main", the system's opener, the folder picker and the
// registration of the deep-link scheme.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <gtk/gtk.h>

#include "command/app_handle.hpp"
#include "runtime/main_loop_answers.hpp"
#include "shell/gtk_compat.hpp"

namespace varnex::shell {

// Any thread; hands the event to the main loop, where `deliver` runs.
class ShellEventSink final : public runtime::EventSink {
 public:
  using Deliver = std::function<void(std::string_view event, std::string_view payload_json)>;
  explicit ShellEventSink(Deliver deliver) : deliver_(std::move(deliver)) {}
  void emit_json_text(std::string_view event, std::string payload_json) override;

 private:
  Deliver deliver_;  // main thread only
};

class ShellAppHandle final : public AppHandle {
 public:
  using PickAnswer = std::expected<std::optional<std::string>, std::string>;

  // `parent` gives dialogs their window; main thread only.
  ShellAppHandle(ShellEventSink::Deliver deliver, std::function<GtkWindow*()> parent);
  ~ShellAppHandle() override;
  ShellAppHandle(const ShellAppHandle&) = delete;
  ShellAppHandle& operator=(const ShellAppHandle&) = delete;

  runtime::EventSink& events() override { return events_; }
  std::expected<void, std::string> open_url(std::string_view url) override;
  std::expected<void, std::string> open_path(const std::filesystem::path& path) override;
  // A worker waits here for the dialog's answer: the folder, none when
  // dismissed, or "the folder picker closed without an answer" when the
  // dialog went away without one.
  PickAnswer pick_folder(std::string_view title) override;
  std::expected<void, std::string> register_link_scheme() override;

  // Main thread, once the main loop has ended and before the core stops:
  // every dialog still open, or still to be shown, answers "closed", so no
  // worker waits on it and the core's exit does not hang.
  void close_dialogs();

 private:
  using PickAnswers = runtime::MainLoopAnswers<PickAnswer>;
  struct PickLink;

  ShellEventSink events_;
  std::function<GtkWindow*()> parent_;
  PickAnswers picks_;
  std::map<PickAnswers::Id, GObjectRef<GtkFileChooserNative>> open_dialogs_;  // main thread
};

}  // namespace varnex::shell
