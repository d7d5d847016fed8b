/*
 * Picks single values out of git's text formats: config lines, symbolic refs, object ids and
 * remote addresses. Both config readers walk the text through for_each_line and stop it by
 * returning false once they have their value. git_config_value ignores sections, while
 * parse_git_config locates the repository, tracks which section it is in and passes the address
 * through remove_url_credentials before returning it.
 */
#include <cstddef>

#include "git_state/detail/repository.hpp"
#include "git_state/git_state.hpp"
#include "util/ascii.hpp"
#include "util/unicode.hpp"

namespace varnex::git_state {

namespace detail {

namespace {

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// The trimmed view points into text, so the distance between the two starts is the number of bytes
// to drop; white space at the end stays. The early return keeps that subtraction to views that
// still hold something.
std::string_view trim_start(std::string_view text) {
  const std::string_view trimmed = trim_unicode_white_space(text);
  if (trimmed.empty()) return trimmed;
  return text.substr(static_cast<std::size_t>(trimmed.data() - text.data()));
}

// The text up to its first white-space character.
std::string_view first_word(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Decoding moves pos past the character, so its start is kept to cut the word before the white
    // space. Bytes that do not decode count as part of the word.
    const std::size_t at = pos;
    const std::optional<char32_t> c = decode_utf8_at(text, pos);
    if (c && is_unicode_white_space(*c)) return text.substr(0, at);
  }
  return text;
}

bool has_white_space(std::string_view text) { return first_word(text).size() != text.size(); }

// Calls f with each line, without its newline, until f returns false. A "\r" stays on the line,
// and "a\n" gives "a" and then an empty line.
template <typename F>
void for_each_line(std::string_view text, F&& f) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t nl = text.find('\n', start);
    const std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!f(line)) return;
    if (nl == std::string_view::npos) return;
    start = nl + 1;
  }
}

}  // namespace

std::optional<std::string> git_config_value(std::string_view config, std::string_view key) {
  std::optional<std::string> found;
  for_each_line(config, [&](std::string_view raw) {
    std::string_view line = trim_start(raw);
    if (line.size() < key.size() || !ascii_equal_ignoring_case(line.substr(0, key.size()), key)) return true;
    line.remove_prefix(key.size());
    while (!line.empty() && (line[0] == '\t' || line[0] == '\v' || line[0] == '\f' || line[0] == '\r' || line[0] == ' ')) {
      line.remove_prefix(1);
    }
    // Only the key's length was compared above, so this turns away longer names: for the key
    // "url", the line "urls = x" leaves "s = x", which does not start with "=".
    if (line.empty() || line[0] != '=') return true;
    const std::string_view word = first_word(trim_start(line.substr(1)));
    // An empty value does not end the search; a later line with the same key can still supply one.
    if (word.empty()) return true;
    std::string value(word);
    for (char& c : value) c = ascii_lower(c);
    found = std::move(value);
    return false;
  });
  return found;
}

std::optional<std::string> parse_symbolic_ref(std::string_view text) {
  if (!text.starts_with("ref:")) return std::nullopt;
  const std::string_view name = trim_start(text.substr(4));
  // trim_start leaves the end alone, so a newline after the name makes the text refused; callers
  // strip it first.
  if (name.empty() || has_white_space(name)) return std::nullopt;
  return std::string(name);
}

bool is_object_id(std::string_view text) {
  // Two digits for each byte of a 20-byte SHA-1 or a 32-byte SHA-256 id.
  if (text.size() != 40 && text.size() != 64) return false;
  for (char c : text) {
    if (!is_ascii_digit(c) && !(c >= 'a' && c <= 'f')) return false;
  }
  return true;
}

std::string remove_url_credentials(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  const std::size_t authority_start = scheme_end + 3;
  std::size_t authority_end = url.find_first_of("/?#", authority_start);
  if (authority_end == std::string_view::npos) authority_end = url.size();
  // The last "@" of the authority ends the user information: a password may
  // hold "@" itself, and a path may hold one that is no user information.
  const std::string_view authority = url.substr(authority_start, authority_end - authority_start);
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, authority_start));
  out.append(url.substr(authority_start + at + 1));
  return out;
}

}  // namespace detail

std::optional<std::string> parse_git_config(const std::filesystem::path& folder) {
  const detail::Discovery found = detail::find_git_dir(folder);
  // A folder with no repository and a refused discovery both end here as nothing.
  const auto* location = std::get_if<detail::GitLocation>(&found);
  if (location == nullptr) return std::nullopt;
  const std::optional<std::string> config = detail::read_small_text_file(detail::common_git_dir(*location) / "config");
  if (!config) return std::nullopt;

  bool in_origin = false;
  std::optional<std::string> url;
  detail::for_each_line(*config, [&](std::string_view raw) {
    if (raw.ends_with('\r')) raw.remove_suffix(1);
    const std::string_view line = trim_unicode_white_space(raw);
    if (line.starts_with('[')) {
      // Any other line starting with "[" clears the flag, so a "url" under another remote is
      // passed over.
      in_origin = detail::ascii_equal_ignoring_case(line, R"([remote "origin"])");
      return true;
    }
    if (!in_origin) return true;
    // Split at the first "=", so one inside the address stays in the value.
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return true;
    if (!detail::ascii_equal_ignoring_case(trim_unicode_white_space(line.substr(0, eq)), "url")) return true;
    url = detail::remove_url_credentials(trim_unicode_white_space(line.substr(eq + 1)));
    // The first "url" of the section ends the walk, even when its value is empty.
    return false;
  });
  return url;
}

}  // namespace varnex::git_state
