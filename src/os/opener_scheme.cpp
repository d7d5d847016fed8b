#include "os/opener_scheme.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

#include <fmt/format.h>

extern char** environ;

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
std::expected<std::string, std::string> exec_argument(const std::string& path) {
  std::string quoted = "\"";
  for (const char c : path) {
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
  std::error_code ec;
  std::filesystem::create_directories(target.parent_path(), ec);
  if (ec) return std::unexpected(fmt::format("{}: {}", target.parent_path().string(), ec.message()));
  const std::filesystem::path temp = target.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) return std::unexpected(fmt::format("{}: could not write", temp.string()));
  }
  std::filesystem::rename(temp, target, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    return std::unexpected(fmt::format("{}: {}", target.string(), ec.message()));
  }
  return {};
}

// Runs a program to its end; its error output becomes the reason on failure.
std::expected<void, std::string> run_to_end(std::vector<std::string> args) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return std::unexpected(std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  if (rc != 0) {
    close(pipe_fds[0]);
    return std::unexpected(fmt::format("{} could not be started: {}", args[0], std::strerror(rc)));
  }
  std::string output;
  std::array<char, 512> buf;
  for (ssize_t n; (n = read(pipe_fds[0], buf.data(), buf.size())) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (output.size() < 4096) output.append(buf.data(), static_cast<std::size_t>(n));
  }
  close(pipe_fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.pop_back();
  if (output.empty()) output = fmt::format("{} failed", args[0]);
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
  const auto exec = exec_argument(executable.string());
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
  return run_to_end({"xdg-mime", "default", std::string(kSchemeHandlerEntry),
                     fmt::format("x-scheme-handler/{}", kLinkScheme)});
}

}  // namespace varnex::os
