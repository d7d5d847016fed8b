/*
 * Parses a version text into three numbers plus pre-release identifiers, and orders two such
 * results. parse_semver cuts the suffixes off first, then splits the rest at dots and passes each
 * part to number. compare_semver goes through the core numbers and looks at the identifiers only
 * when those are all equal.
 */
#include "util/semver.hpp"

#include <charconv>

#include "util/unicode.hpp"

namespace varnex {
namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (std::size_t start = 0;;) {
    const std::size_t at = s.find(sep, start);
    // Empty pieces are kept, so "1..2" still has three parts and fails on the empty one in number.
    out.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

std::optional<std::uint64_t> number(std::string_view s, SemverForm form) {
  if (!is_digits(s)) return std::nullopt;
  // Eighteen digits always fit in 64 bits; Loose has no such cap and relies on from_chars to
  // report overflow.
  if (form == SemverForm::Strict && (s.size() > 18 || (s.size() > 1 && s[0] == '0'))) return std::nullopt;
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

int compare_identifier(std::string_view a, std::string_view b) {
  const bool na = is_digits(a), nb = is_digits(b);
  // Comparing lengths first puts "9" before "10", which text order would reverse, and needs no
  // conversion that could overflow.
  if (na && nb && a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  if (na != nb) return na ? -1 : 1;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

int compare_number(std::uint64_t x, std::uint64_t y) { return x < y ? -1 : (x > y ? 1 : 0); }

}  // namespace

std::optional<Semver> parse_semver(std::string_view text, SemverForm form) {
  if (form == SemverForm::Loose) text = trim_unicode_white_space(text);
  if (text.starts_with('v')) text.remove_prefix(1);
  Semver v;
  if (form == SemverForm::Loose) {
    text = text.substr(0, text.find_first_of("-+"));
  } else {
    // Build text goes first because it may itself hold a dash: "1.0.0+a-b" has no pre-release.
    text = text.substr(0, text.find('+'));
    if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
      for (std::string_view id : split(text.substr(dash + 1), '.')) {
        if (id.empty()) return std::nullopt;
        v.pre.emplace_back(id);
      }
      text = text.substr(0, dash);
    }
  }
  const auto parts = split(text, '.');
  if (parts.size() != v.core.size()) return std::nullopt;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto n = number(parts[i], form);
    if (!n) return std::nullopt;
    v.core[i] = *n;
  }
  return v;
}

int compare_semver(const Semver& a, const Semver& b) {
  for (std::size_t i = 0; i < a.core.size(); ++i) {
    if (int c = compare_number(a.core[i], b.core[i])) return c;
  }
  if (a.pre.empty() || b.pre.empty()) return a.pre.empty() == b.pre.empty() ? 0 : (a.pre.empty() ? 1 : -1);
  for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
    if (int c = compare_identifier(a.pre[i], b.pre[i])) return c;
  }
  // All shared identifiers are equal here, so the longer list is newer: "rc.1" comes after "rc".
  return compare_number(a.pre.size(), b.pre.size());
}

}  // namespace varnex
