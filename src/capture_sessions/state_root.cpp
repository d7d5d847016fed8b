// The companion tool's state folder, found by the tool's own rule.
#include <cstdlib>

#include "capture_sessions/capture_sessions.hpp"
#include "util/unicode.hpp"

namespace varnex::capture_sessions {
namespace {

// A value that is not UTF-8 counts as unset, so the next rule applies.
std::optional<std::string> text_value(const EnvLookup& env, const char* name) {
  auto value = env(name);
  if (!value || !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

}  // namespace

std::filesystem::path cli_state_root_from(const EnvLookup& env) {
  if (auto home = text_value(env, "VARNEX_CLI_HOME")) {
    const std::string_view trimmed = trim_unicode_white_space(*home);
    if (!trimmed.empty()) return std::filesystem::path(std::string(trimmed));
  }
  std::filesystem::path base;
  if (auto local = text_value(env, "LOCALAPPDATA"); local && !local->empty()) {
    base = *local;
  } else {
    // Neither value is trimmed or tested for being empty: an empty one gives
    // a relative folder, as the tool itself would use.
    std::filesystem::path home = ".";
    if (auto profile = text_value(env, "USERPROFILE")) {
      home = *profile;
    } else if (auto posix_home = text_value(env, "HOME")) {
      home = *posix_home;
    }
    base = home / "AppData" / "Local";
  }
  return base / "Varnex" / "cli";
}

std::filesystem::path cli_state_root() {
  return cli_state_root_from([](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  });
}

}  // namespace varnex::capture_sessions
