#include "os/opener_scheme.hpp"

#include <gio/gdesktopappinfo.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "os/find_executable.hpp"
#include "os/process/process.hpp"
#include "files/atomic_file.hpp"

namespace varnex::os {
namespace {

std::filesystem::path data_home() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : "/") / ".local" / "share";
}

// The Exec key's quoting: one double-quoted argument with ", `, $ and the
// backslash escaped, then the value's own escaping of backslashes, and %%
// for %.
std::expected<std::string, std::string> exec_argument(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      return std::unexpected("the program's path holds a control character");
    }
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string value;
  for (const char c : quoted) {
    if (c == '\\') {
      value += "\\\\";
    } else if (c == '%') {
      value += "%%";
    } else {
      value += c;
    }
  }
  return value;
}

std::expected<void, std::string> write_whole(const std::filesystem::path& target, const std::string& text) {
  if (auto written = write_file_atomic(target, text); !written) {
    return std::unexpected(fmt::format("{}: {}", target.string(), written.error().text()));
  }
  return {};
}

// Runs a program found on PATH to its end; its output becomes the reason on
// failure.
std::expected<void, std::string> run_to_end(const std::string& name, std::vector<std::string> args) {
  const char* search = std::getenv("PATH");
  const auto program = find_executable_on_path(name, search != nullptr ? search : "");
  if (!program) return std::unexpected(fmt::format("{} could not be started: {}", name, std::strerror(ENOENT)));
  constexpr std::size_t kReasonBytes = 4096;
  const RunLimits limits{.out = {.max_bytes = kReasonBytes}, .err = {.max_bytes = kReasonBytes}};
  auto ran = run_process({.program = *program, .args = std::move(args)}, limits);
  if (!ran) return std::unexpected(fmt::format("{} could not be started: {}", name, ran.error().text()));
  if (ran->exit && ran->exit->code == 0) return {};
  std::string output = ran->out.bytes + ran->err.bytes;
  while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.pop_back();
  if (output.empty()) output = fmt::format("{} failed", name);
  return std::unexpected(output);
}

}  // namespace

bool installed_by_system_package() {
  const std::string exe = own_executable().string();
  return exe.starts_with("/usr/") && !exe.starts_with("/usr/local/");
}

std::filesystem::path own_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : path;
}

std::string scheme_handler_entry(const std::filesystem::path& executable) {
  auto exec = exec_argument(executable.string());
  // GLib looks the program up before undoing "%%", so a path holding "%"
  // goes as an argument, where "%%" is undone at launch, of a shell that
  // runs it as it is ($0), the link following ("$@"). env would take a path
  // holding "=" for a variable setting.
  if (exec && executable.string().find('%') != std::string::npos) {
    exec = "/bin/sh -c " + exec_argument(R"(exec "$0" "$@")").value_or("") + " " + *exec;
  }
  return fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Varnex\n"
      "Exec={} %u\n"
      "Terminal=false\n"
      "NoDisplay=true\n"
      "MimeType=x-scheme-handler/{};\n",
      exec.value_or("varnex"), kLinkScheme);
}

std::expected<void, std::string> register_link_scheme(const std::filesystem::path& executable) {
  if (executable.empty() || !executable.is_absolute()) return std::unexpected("the program's own path is unknown");
  if (auto checked = exec_argument(executable.string()); !checked) return std::unexpected(checked.error());
  const auto entry = data_home() / "applications" / std::string(kSchemeHandlerEntry);
  if (auto written = write_whole(entry, scheme_handler_entry(executable)); !written) return written;
  // An entry the desktop cannot read would leave links going nowhere.
  GDesktopAppInfo* loaded = g_desktop_app_info_new_from_filename(entry.c_str());
  if (loaded == nullptr) return std::unexpected(fmt::format("the desktop entry {} could not be loaded", entry.string()));
  g_object_unref(loaded);
  return run_to_end("xdg-mime", {"default", std::string(kSchemeHandlerEntry),
                                 fmt::format("x-scheme-handler/{}", kLinkScheme)});
}

}  // namespace varnex::os
