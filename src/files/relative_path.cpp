/*
 * Checks "/"-separated paths and joins them to a folder, as text only: nothing here touches the
 * disk. Both checks walk the path slash by slash and refuse it at the first bad part. The join
 * makes the same walk without checking, so it relies on a check having passed: a ".." given to it
 * would stay in the result.
 */
#include "files/relative_path.hpp"

#include "util/ascii.hpp"
#include "util/unicode.hpp"

namespace varnex {

std::optional<std::vector<std::string_view>> split_safe_relative_path(std::string_view path) {
  if (path.empty() || path.size() > 321 || path.front() == '/') return std::nullopt;
  for (std::size_t pos = 0; pos < path.size();) {
    // Bytes that are not UTF-8 are refused too: such a name could not be
    // shown or stored as text.
    const auto c = decode_utf8_at(path, pos);
    if (!c || *c == '\\' || *c == ':' || *c < 0x20 || (*c >= 0x7F && *c <= 0x9F)) return std::nullopt;
  }
  // Cutting at the "/" byte cannot split a character, since UTF-8 never uses that byte inside a
  // longer one. The parts point into the caller's text, which must outlive them.
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    const std::string_view part = path.substr(start, slash == std::string_view::npos ? path.npos : slash - start);
    // A trailing or doubled slash shows up here as an empty part, so "a/" and "a//b" are refused.
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    parts.push_back(part);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return parts;
}

bool is_safe_relative_path(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  if (path.find('\\') != std::string_view::npos) return false;
  if (path.size() >= 2 && is_ascii_alpha(path[0]) && path[1] == ':') return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    const std::string_view part = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

std::filesystem::path join_relative_path(const std::filesystem::path& folder, std::string_view path) {
  std::filesystem::path out = folder;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    out /= std::string(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) return out;
    start = slash + 1;
  }
}

}  // namespace varnex
