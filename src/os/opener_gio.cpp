/*
 * Both public functions end in one helper that takes a URI, tries GIO's default handler, and
 * starts xdg-open only if that fails.
 */
#include <gio/gio.h>

#include <cstdlib>

#include "os/find_executable.hpp"
#include "os/opener.hpp"
#include "os/process/process.hpp"

namespace varnex::os {
namespace {

std::expected<void, std::string> launch_uri(const std::string& uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
  // Copied before the error is freed. This reason is also the one returned when xdg-open cannot be
  // started.
  std::string reason = error != nullptr && error->message != nullptr ? error->message : "no handler";
  if (error != nullptr) g_error_free(error);

  // Desktops without a GIO handler still have xdg-open.
  // It returns once the handler runs; it is reaped without waiting here.
  const char* search = std::getenv("PATH");
  const auto xdg_open = find_executable_on_path("xdg-open", search != nullptr ? search : "");
  if (!xdg_open || !start_detached({.program = *xdg_open, .args = {uri}})) return std::unexpected(reason);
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
