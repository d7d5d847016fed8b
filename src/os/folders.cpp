#include "os/folders.hpp"

#include <cstdlib>
#include <system_error>

#include "files/file_read.hpp"

namespace varnex::os {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> non_empty(const EnvLookup& env, std::string_view name) {
  auto value = env(name);
  if (value && value->empty()) return std::nullopt;
  return value;
}

// An absolute XDG base folder from the environment; relative values are
// ignored, as the XDG rules require.
std::optional<fs::path> absolute_var(const EnvLookup& env, std::string_view name) {
  auto value = non_empty(env, name);
  if (!value || !value->starts_with('/')) return std::nullopt;
  return fs::path(*value);
}

// "$HOME/…" relative to the home folder, or an absolute path; anything else
// is no folder.
std::optional<fs::path> expand_home(std::string_view value, const EnvLookup& env) {
  if (value == "$HOME" || value.starts_with("$HOME/")) {
    auto home = home_dir(env);
    if (!home) return std::nullopt;
    value.remove_prefix(5);
    while (value.starts_with('/')) value.remove_prefix(1);
    return value.empty() ? *home : *home / std::string(value);
  }
  if (value.starts_with('/')) return fs::path(value);
  return std::nullopt;
}

void skip_blanks(std::string_view& s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
}

// user-dirs.dirs holds a line per folder; a larger file is none of it.
constexpr std::size_t kUserDirsMaxBytes = 1u << 20;

// The value of XDG_DOCUMENTS_DIR in a user-dirs.dirs file: lines of the
// form XDG_DOCUMENTS_DIR="$HOME/Documents" (backslash escapes the next
// character); the last such line wins, as when the shell reads the file.
// A file that cannot be read (a FIFO in its place answers at once, instead
// of holding the start) names no folder.
std::optional<std::string> documents_from_user_dirs(const fs::path& file) {
  auto text = read_capped_file(file, kUserDirsMaxBytes);
  if (!text) return std::nullopt;
  std::optional<std::string> found;
  for (std::string_view lines = *text; !lines.empty();) {
    const std::size_t end = lines.find('\n');
    std::string_view rest = lines.substr(0, end);
    lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 1);
    skip_blanks(rest);
    constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR";
    if (!rest.starts_with(kKey)) continue;
    rest.remove_prefix(kKey.size());
    skip_blanks(rest);
    if (!rest.starts_with('=')) continue;
    rest.remove_prefix(1);
    skip_blanks(rest);
    if (!rest.starts_with('"')) continue;
    rest.remove_prefix(1);
    std::string value;
    bool closed = false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
      if (rest[i] == '\\' && i + 1 < rest.size()) {
        value += rest[++i];
      } else if (rest[i] == '"') {
        closed = true;
        break;
      } else {
        value += rest[i];
      }
    }
    if (closed) found = std::move(value);
  }
  return found;
}

}  // namespace

EnvLookup process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

std::optional<fs::path> home_dir(const EnvLookup& env) { return absolute_var(env, "HOME"); }

std::optional<fs::path> app_data_dir(const EnvLookup& env) {
  std::optional<fs::path> base = absolute_var(env, "XDG_DATA_HOME");
  if (!base) {
    auto home = home_dir(env);
    if (!home) return std::nullopt;
    base = *home / ".local/share";
  }
  return *base / std::string(kAppIdentifier);
}

std::optional<fs::path> documents_dir(const EnvLookup& env) {
  std::optional<std::string> value = non_empty(env, "XDG_DOCUMENTS_DIR");
  if (!value) {
    std::optional<fs::path> config = absolute_var(env, "XDG_CONFIG_HOME");
    if (!config) {
      auto home = home_dir(env);
      if (!home) return std::nullopt;
      config = *home / ".config";
    }
    value = documents_from_user_dirs(*config / "user-dirs.dirs");
  }
  if (!value) return std::nullopt;
  std::optional<fs::path> dir = expand_home(*value, env);
  if (!dir) return std::nullopt;
  const auto home = home_dir(env);
  std::error_code ec;
  if (home && fs::equivalent(*dir, *home, ec)) return std::nullopt;
  if (!fs::is_directory(*dir, ec)) return std::nullopt;
  return dir;
}

}  // namespace varnex::os
