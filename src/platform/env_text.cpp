/*
 * Reads an environment variable as trimmed UTF-8 text, with unset, ill-formed and blank values all
 * giving nothing.
 */
#include "platform/env_text.hpp"

#include <cstdlib>
#include <string_view>

#include "util/unicode.hpp"

namespace varnex::platform {

std::optional<std::string> read_env_text(const char* name) {
  const char* raw = std::getenv(name);
  if (raw == nullptr) return std::nullopt;
  const std::string_view value(raw);
  if (!is_valid_utf8(value)) return std::nullopt;
  const std::string_view trimmed = trim_unicode_white_space(value);
  if (trimmed.empty()) return std::nullopt;
  // Copied, so the result does not point into the environment's storage.
  return std::string(trimmed);
}

}  // namespace varnex::platform
