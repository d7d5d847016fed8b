/*
 * Reduces a typed or received task id to one spelling, so that equal ids are equal strings, or
 * refuses it.
 */
#include "task/standard/attempt_id.hpp"

#include "util/unicode.hpp"

namespace varnex {

Result<std::string> validate_attempt_id(std::string_view text) {
  const std::string_view id = trim_unicode_white_space(text);
  auto refuse = [] { return fail(AppError::not_found("engineering task")); };
  if (id.size() != 36) return refuse();
  std::string out(id);
  for (std::size_t i = 0; i < out.size(); ++i) {
    char& c = out[i];
    // Positions 8, 13, 18 and 23 hold the hyphens, which leaves 32 hexadecimal digits of the 36
    // bytes.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return refuse();
    } else if (c >= 'A' && c <= 'F') {
      c = static_cast<char>(c - 'A' + 'a');
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return refuse();
    }
  }
  return out;
}

}  // namespace varnex
