// Secrets never reach the recent-error log: the values after known key
// names, and bearer tokens, are replaced by "[redacted]".
#include <array>
#include <string>
#include <string_view>

#include "diagnostics/recent_errors.hpp"
#include "util/ascii.hpp"

namespace varnex {
namespace {

constexpr std::array<std::string_view, 15> kSecretKeys = {
    "access_token", "refresh_token", "id_token",    "authorization", "api_key",
    "apikey",       "client_secret", "secret",      "password",      "passwd",
    "pwd",          "private_key",   "session_token", "cookie",      "set-cookie",
};

constexpr std::string_view kRedacted = "[redacted]";

bool starts_with_icase(std::string_view text, std::size_t at, std::string_view word) {
  if (at > text.size() || text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (ascii_lower(text[at + i]) != ascii_lower(word[i])) return false;
  }
  return true;
}

bool is_blank(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool is_json_value_end(char c) { return is_blank(c) || c == ',' || c == ']' || c == '}'; }
bool is_plain_value_end(char c) {
  return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '"' || c == '&' || c == '\'' ||
         c == ',' || c == ';' || c == '}';
}
bool is_name_char(char c) { return is_ascii_alnum(c) || c == '-' || c == '.' || c == '_'; }

// "key" : value  →  "key" : "[redacted]"
std::string pass_quoted_key(std::string_view text, std::string_view key) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const bool quoted_key = text[i] == '"' && i + key.size() + 2 <= text.size() &&
                            starts_with_icase(text, i + 1, key) && text[i + 1 + key.size()] == '"';
    if (!quoted_key) {
      out += text[i++];
      continue;
    }
    const std::size_t after_key = i + key.size() + 2;
    std::size_t j = after_key;
    while (j < text.size() && is_blank(text[j])) ++j;
    if (j >= text.size() || text[j] != ':') {
      out.append(text.substr(i, after_key - i));
      i = after_key;
      continue;
    }
    ++j;
    while (j < text.size() && is_blank(text[j])) ++j;
    out.append(text.substr(i, j - i));
    std::size_t end = j;
    if (end < text.size() && text[end] == '"') {
      ++end;
      while (end < text.size() && text[end] != '"') {
        end += (text[end] == '\\') ? 2 : 1;
      }
      end = end < text.size() ? end + 1 : text.size();
    } else {
      while (end < text.size() && !is_json_value_end(text[end])) ++end;
    }
    out += '"';
    out.append(kRedacted);
    out += '"';
    i = end;
  }
  return out;
}

// key=value or key: value  →  key=[redacted]
std::string pass_separated_key(std::string_view text, std::string_view key) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const bool at_key = starts_with_icase(text, i, key) && i + key.size() < text.size() &&
                        (text[i + key.size()] == ':' || text[i + key.size()] == '=') &&
                        (i == 0 || !is_name_char(text[i - 1]));
    if (!at_key) {
      out += text[i++];
      continue;
    }
    std::size_t j = i + key.size() + 1;
    while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
    out.append(text.substr(i, j - i));
    if (starts_with_icase(text, j, "bearer ")) {
      i = j;  // the token is pass C's
      continue;
    }
    bool skipped_quote = false;
    if (j < text.size() && text[j] == '"') {
      skipped_quote = true;
      ++j;
    }
    while (j < text.size() && !is_plain_value_end(text[j])) ++j;
    out.append(kRedacted);
    if (skipped_quote && j < text.size() && text[j] == '"') ++j;
    i = j;
  }
  return out;
}

// Bearer <token>  →  Bearer [redacted]
std::string pass_bearer(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const bool at_bearer = text.size() - i >= 7 && starts_with_icase(text, i, "bearer ") &&
                           (i == 0 || !is_ascii_alnum(text[i - 1]));
    if (!at_bearer) {
      out += text[i++];
      continue;
    }
    out.append(text.substr(i, 7));
    std::size_t j = i + 7;
    while (j < text.size() && !is_blank(text[j])) ++j;
    out.append(kRedacted);
    i = j;
  }
  return out;
}

}  // namespace

std::string redact_secrets(std::string_view text) {
  std::string result(text);
  for (std::string_view key : kSecretKeys) {
    result = pass_quoted_key(result, key);
    result = pass_separated_key(result, key);
  }
  return pass_bearer(result);
}

}  // namespace varnex
