#include "shell/shell_app_handle.hpp"

#include <memory>
#include <utility>

#include "os/opener.hpp"
#include "os/opener_scheme.hpp"
#include "shell/main_loop.hpp"

namespace varnex::shell {
namespace {

constexpr std::string_view kPickerClosed = "the folder picker closed without an answer";

ShellAppHandle::PickAnswer closed_without_answer() { return std::unexpected(std::string(kPickerClosed)); }

std::optional<std::string> chosen_folder(GtkNativeDialog* dialog, gint response) {
  if (response != GTK_RESPONSE_ACCEPT) return std::nullopt;
  GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
  if (file == nullptr) return std::nullopt;
  gchar* path = g_file_get_path(file);
  gchar* uri = path == nullptr ? g_file_get_uri(file) : nullptr;
  std::string chosen = path != nullptr ? path : (uri != nullptr ? uri : "");
  g_free(path);
  g_free(uri);
  g_object_unref(file);
  return chosen;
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

// What the dialog's signal carries: the answer it gives, once. Freed by the
// destroy notice, which answers "closed" when no response came first.
struct ShellAppHandle::PickLink {
  ShellAppHandle* handle;
  PickAnswers::Id id;

  static void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* link = static_cast<PickLink*>(data);
    link->handle->picks_.answer(link->id, chosen_folder(dialog, response));
    // Dropping the last reference disconnects this handler and frees the link.
    link->handle->open_dialogs_.erase(link->id);
  }
  static void on_destroyed(gpointer data, GClosure*) {
    std::unique_ptr<PickLink> link(static_cast<PickLink*>(data));
    link->handle->picks_.answer(link->id, closed_without_answer());
  }
};

ShellAppHandle::PickAnswer ShellAppHandle::pick_folder(std::string_view title) {
  auto opened = picks_.open();
  if (!opened) return closed_without_answer();
  // Answers "closed" if the main loop drops this work without running it.
  struct Unshown {
    PickAnswers* picks;
    PickAnswers::Id id;
    Unshown(PickAnswers* p, PickAnswers::Id i) : picks(p), id(i) {}
    Unshown(Unshown&& other) noexcept : picks(std::exchange(other.picks, nullptr)), id(other.id) {}
    ~Unshown() {
      if (picks != nullptr) picks->answer(id, closed_without_answer());
    }
  };
  run_on_main([this, title = std::string(title), unshown = Unshown(&picks_, opened->id)]() mutable {
    // From here the dialog's destroy notice answers when nothing else has.
    unshown.picks = nullptr;
    const PickAnswers::Id id = unshown.id;
    auto dialog = GObjectRef<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(
        title.c_str(), parent_(), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr));
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog.get()), TRUE);
    g_signal_connect_data(dialog.get(), "response", reinterpret_cast<GCallback>(&PickLink::on_response),
                          new PickLink{this, id}, &PickLink::on_destroyed, static_cast<GConnectFlags>(0));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog.get()));
    open_dialogs_.emplace(id, std::move(dialog));
  });
  return opened->answer.get();
}

void ShellAppHandle::close_dialogs() {
  picks_.close(closed_without_answer());
  // Taken out first: a response emitted while one is destroyed finds none.
  auto dialogs = std::exchange(open_dialogs_, {});
  for (auto& [id, dialog] : dialogs) gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog.get()));
}

ShellAppHandle::~ShellAppHandle() { close_dialogs(); }

std::expected<void, std::string> ShellAppHandle::register_link_scheme() {
  // An installed package declares the scheme in its own desktop entry.
  if (os::installed_by_system_package()) return {};
  return os::register_link_scheme(os::own_executable());
}

}  // namespace varnex::shell
