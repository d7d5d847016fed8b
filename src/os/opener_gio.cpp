#include <gio/gio.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "os/opener.hpp"

extern char** environ;

namespace varnex::os {
namespace {

std::expected<void, std::string> launch_uri(const std::string& uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
  std::string reason = error != nullptr && error->message != nullptr ? error->message : "no handler";
  if (error != nullptr) g_error_free(error);

  // Desktops without a GIO handler still have xdg-open.
  const char* argv[] = {"xdg-open", uri.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
    return std::unexpected(reason);
  }
  // xdg-open returns once the handler runs; reap it without waiting here.
  std::thread([pid] {
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
  return {};
}

}  // namespace

std::expected<void, std::string> open_url(std::string_view url) { return launch_uri(std::string(url)); }

std::expected<void, std::string> open_path(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  gchar* uri = g_file_get_uri(file);
  std::string text = uri != nullptr ? uri : "";
  g_free(uri);
  g_object_unref(file);
  return launch_uri(text);
}

}  // namespace varnex::os
