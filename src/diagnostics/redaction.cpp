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

bool is_line_end(char c) { return c == '\n' || c == '\r'; }

// "bearer" and one space or tab.
bool at_bearer_word(std::string_view text, std::size_t at) {
  return starts_with_icase(text, at, "bearer") && at + 6 < text.size() && (text[at + 6] == ' ' || text[at + 6] == '\t');
}

// Where the value that starts at `j` ends, and whether its quotes stay:
// "A B", 'A B' and \"A B\" run to their closing quote, blanks included.
struct ValueSpan {
  std::size_t end;
  std::string_view open;  // the quote written back around "[redacted]"
};

ValueSpan value_span(std::string_view text, std::size_t j, bool to_line_end, bool keep_quotes) {
  if (text.substr(j, 2) == "\\\"") {
    const auto close = text.find("\\\"", j + 2);
    return {close == std::string_view::npos ? text.size() : close + 2, "\\\""};
  }
  if (j < text.size() && (text[j] == '"' || text[j] == '\'')) {
    const char quote = text[j];
    std::size_t end = j + 1;
    while (end < text.size() && text[end] != quote) end += (text[end] == '\\') ? 2 : 1;
    end = end < text.size() ? end + 1 : text.size();
    return {end, keep_quotes ? text.substr(j, 1) : std::string_view()};
  }
  std::size_t end = j;
  if (to_line_end) {
    while (end < text.size() && !is_line_end(text[end])) ++end;
  } else {
    while (end < text.size() && !is_plain_value_end(text[end]) && text[end] != '\\') ++end;
  }
  return {end, {}};
}

// key=value, key : value, key:<line break>value, \"key\":\"value\" and an
// Authorization header of any scheme  →  the value is "[redacted]".
std::string pass_separated_key(std::string_view text, std::string_view key) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (!starts_with_icase(text, i, key) || (i > 0 && is_name_char(text[i - 1]))) {
      out += text[i++];
      continue;
    }
    // The key of escaped JSON ends in \" (a plain quoted key is pass A's).
    std::size_t k = i + key.size();
    const bool escaped_key = i > 0 && text[i - 1] == '"' && text.substr(k, 2) == "\\\"";
    if (escaped_key) k += 2;
    std::size_t sep = k;
    while (sep < text.size() && (text[sep] == ' ' || text[sep] == '\t')) ++sep;
    if (sep >= text.size() || (text[sep] != ':' && text[sep] != '=')) {
      out += text[i++];
      continue;
    }
    // A value on the next line is still this key's value.
    std::size_t j = sep + 1;
    while (j < text.size() && is_blank(text[j])) ++j;
    out.append(text.substr(i, j - i));
    if (at_bearer_word(text, j)) {
      i = j;  // the token is pass C's
      continue;
    }
    if (key == "authorization") {
      // Basic, Digest, Token …: the scheme stays, the credential goes.
      std::size_t w = j;
      while (w < text.size() && is_ascii_alpha(text[w])) ++w;
      if (w > j && w < text.size() && (text[w] == ' ' || text[w] == '\t')) {
        out.append(text.substr(j, w + 1 - j));
        j = w + 1;
      }
    }
    // One Cookie header carries every cookie: all of it goes.
    const bool whole_line = key == "cookie" && text[sep] == ':';
    const auto span = value_span(text, j, whole_line, escaped_key);
    out.append(span.open);
    out.append(kRedacted);
    out.append(span.open);
    i = span.end;
  }
  return out;
}

// The client's own session cookie, sb-<ref>-auth-token and its .N chunks,
// carries both tokens: its value goes, as a cookie, a form field or JSON.
std::string pass_auth_cookie(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (!starts_with_icase(text, i, "sb-") || (i > 0 && is_name_char(text[i - 1]))) {
      out += text[i++];
      continue;
    }
    std::size_t n = i;
    while (n < text.size() && is_name_char(text[n])) ++n;
    std::string_view name = text.substr(i, n - i);
    std::size_t dot = name.size();
    while (dot > 0 && is_ascii_digit(name[dot - 1])) --dot;
    if (dot < name.size() && dot > 0 && name[dot - 1] == '.') name = name.substr(0, dot - 1);
    constexpr std::string_view kSuffix = "-auth-token";
    const bool cookie_name = name.size() > 3 + kSuffix.size() &&
                             starts_with_icase(name, name.size() - kSuffix.size(), kSuffix);
    std::size_t sep = n;
    if (sep < text.size() && text[sep] == '"') ++sep;
    while (sep < text.size() && (text[sep] == ' ' || text[sep] == '\t')) ++sep;
    if (!cookie_name || sep >= text.size() || (text[sep] != '=' && text[sep] != ':')) {
      out.append(text.substr(i, n - i));
      i = n;
      continue;
    }
    std::size_t j = sep + 1;
    while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
    out.append(text.substr(i, j - i));
    const auto span = value_span(text, j, false, true);
    out.append(span.open);
    out.append(kRedacted);
    out.append(span.open);
    i = span.end;
  }
  return out;
}

// Bearer <token>  →  Bearer [redacted]
std::string pass_bearer(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const bool at_bearer = at_bearer_word(text, i) && (i == 0 || !is_ascii_alnum(text[i - 1]));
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
  return pass_bearer(pass_auth_cookie(result));
}

}  // namespace varnex
