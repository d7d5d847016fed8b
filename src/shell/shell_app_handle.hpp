// The application handle that command bodies reach: events to the page of
// the window "main", the system's opener, the folder picker and the
// registration of the deep-link scheme.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <gtk/gtk.h>

#include "command/app_handle.hpp"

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
  // `parent` gives dialogs their window; main thread only.
  ShellAppHandle(ShellEventSink::Deliver deliver, std::function<GtkWindow*()> parent);

  runtime::EventSink& events() override { return events_; }
  std::expected<void, std::string> open_url(std::string_view url) override;
  std::expected<void, std::string> open_path(const std::filesystem::path& path) override;
  std::expected<std::optional<std::string>, std::string> pick_folder(std::string_view title) override;
  std::expected<void, std::string> register_link_scheme() override;

 private:
  ShellEventSink events_;
  std::function<GtkWindow*()> parent_;
};

}  // namespace varnex::shell
