/*
 * Checks, repairs and trims UTF-8 text, and reads environment variables on top of that.
 * sequence_length is the strict decoder that is_valid_utf8 and trim_unicode_space step through;
 * utf8_lossy repeats its byte ranges in its own loop because it must also know how far a broken
 * sequence got. read_env_text validates first and trims second.
 */
#include "platform/detail/text.hpp"

#include <cstdint>
#include <cstdlib>

namespace varnex::platform::detail {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Length of the well-formed sequence at the start of `s`, 0 when there is none.
std::size_t sequence_length(std::string_view s, char32_t* out) {
  if (s.empty()) return 0;
  const auto c = static_cast<unsigned char>(s[0]);
  std::size_t need;
  char32_t value;
  // These bounds apply to the first continuation byte only. Raising lo after E0 or F0 refuses
  // overlong forms, lowering hi after ED refuses surrogates, and lowering it after F4 refuses
  // values above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c < 0x80) {
    *out = c;
    return 1;
  } else if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
    value = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    value = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    value = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (s.size() < need + 1) return 0;
  for (std::size_t j = 1; j <= need; ++j) {
    const auto b = static_cast<unsigned char>(s[j]);
    if (b < (j == 1 ? lo : 0x80) || b > (j == 1 ? hi : 0xBF)) return 0;
    value = (value << 6) | (b & 0x3F);
  }
  *out = value;
  return need + 1;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c < 0x80) {
      out += bytes[i++];
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    std::size_t j = 1;
    for (; j <= need && i + j < bytes.size(); ++j) {
      const auto b = static_cast<unsigned char>(bytes[i + j]);
      const unsigned char low = (j == 1) ? lo : 0x80;
      const unsigned char high = (j == 1) ? hi : 0xBF;
      if (b < low || b > high) break;
    }
    if (j == need + 1) {
      out.append(bytes.substr(i, need + 1));
      i += need + 1;
    } else {
      out += "\xEF\xBF\xBD";
      // Skips the lead byte and the continuation bytes that fitted, but not the byte that broke
      // the sequence, which is looked at again. For E2 82 41 the loop stops with j at 2, so one
      // U+FFFD is written and 41 still comes out as "A".
      i += j;
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    char32_t c;
    const std::size_t n = sequence_length(bytes, &c);
    if (n == 0) return false;
    bytes.remove_prefix(n);
  }
  return true;
}

std::string_view trim_unicode_space(std::string_view text) {
  while (!text.empty()) {
    char32_t c;
    const std::size_t n = sequence_length(text, &c);
    if (n == 0 || !is_white_space(c)) break;
    text.remove_prefix(n);
  }
  while (!text.empty()) {
    // Step back to the start of the last sequence.
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && text.size() - start < 4) --start;
    char32_t c;
    const std::size_t n = sequence_length(text.substr(start), &c);
    // The sequence must reach exactly to the end of the text; a stray continuation byte at the end
    // gives another length and stops the trimming.
    if (n != text.size() - start || !is_white_space(c)) break;
    text.remove_suffix(n);
  }
  return text;
}

std::optional<std::string> read_env_text(const char* name) {
  const char* raw = std::getenv(name);
  if (raw == nullptr) return std::nullopt;
  const std::string_view value(raw);
  // Must come before the trimming, which expects well-formed text.
  if (!is_valid_utf8(value)) return std::nullopt;
  const std::string_view trimmed = trim_unicode_space(value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace varnex::platform::detail
