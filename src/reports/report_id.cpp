/*
 * Copies the text only once its length is known to be 36, then checks and lower-cases the copy in
 * one pass, so a refusal never hands back a half-converted id.
 */
#include "reports/report_id.hpp"

#include "util/ascii.hpp"

namespace varnex {

Result<std::string> check_report_id(std::string_view text) {
  auto refused = [] { return fail(AppError::not_found("that report")); };
  if (text.size() != 36) return refused();
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const char c = out[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return refused();
    } else if (!is_ascii_digit(c) && !((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return refused();
    }
    out[i] = ascii_lower(c);
  }
  return out;
}

}  // namespace varnex
