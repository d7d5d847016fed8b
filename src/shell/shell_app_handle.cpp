#include "shell/shell_app_handle.hpp"

#include <future>
#include <memory>

#include "os/opener.hpp"
#include "os/opener_scheme.hpp"
#include "shell/main_loop.hpp"

namespace varnex::shell {
namespace {

struct PickState {
  std::promise<std::expected<std::optional<std::string>, std::string>> answer;
  GtkFileChooserNative* dialog = nullptr;
};

void on_pick_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PickState> state(static_cast<PickState*>(data));
  std::optional<std::string> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
    if (file != nullptr) {
      gchar* path = g_file_get_path(file);
      gchar* uri = path == nullptr ? g_file_get_uri(file) : nullptr;
      chosen = path != nullptr ? path : (uri != nullptr ? uri : "");
      g_free(path);
      g_free(uri);
      g_object_unref(file);
    }
  }
  state->answer.set_value(std::move(chosen));
  g_object_unref(dialog);
}

}  // namespace

void ShellEventSink::emit_json_text(std::string_view event, std::string payload_json) {
  run_on_main([this, event = std::string(event), payload = std::move(payload_json)] { deliver_(event, payload); });
}

ShellAppHandle::ShellAppHandle(ShellEventSink::Deliver deliver, std::function<GtkWindow*()> parent)
    : events_(std::move(deliver)), parent_(std::move(parent)) {}

std::expected<void, std::string> ShellAppHandle::open_url(std::string_view url) { return os::open_url(url); }

std::expected<void, std::string> ShellAppHandle::open_path(const std::filesystem::path& path) {
  return os::open_path(path);
}

std::expected<std::optional<std::string>, std::string> ShellAppHandle::pick_folder(std::string_view title) {
  auto state = std::make_unique<PickState>();
  auto answer = state->answer.get_future();
  run_on_main([this, title = std::string(title), state = std::move(state)]() mutable {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), parent_(),
                                                               GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    g_signal_connect_data(dialog, "response", reinterpret_cast<GCallback>(&on_pick_response), state.release(),
                          nullptr, static_cast<GConnectFlags>(0));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  });
  try {
    return answer.get();
  } catch (const std::future_error&) {
    // The dialog's work was dropped with the main loop.
    return std::unexpected("the folder picker closed without an answer");
  }
}

std::expected<void, std::string> ShellAppHandle::register_link_scheme() {
  // An installed package declares the scheme in its own desktop entry.
  if (os::installed_by_system_package()) return {};
  return os::register_link_scheme(os::own_executable());
}

}  // namespace varnex::shell
