/*
 * Tests the shape of a repository name on the text alone, with no request sent.
 */
#include "passport/github_repo.hpp"

#include <algorithm>

#include "util/ascii.hpp"

namespace varnex {

bool is_valid_github_repo(std::string_view text) {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return false;
  const std::string_view owner = text.substr(0, slash);
  const std::string_view name = text.substr(slash + 1);
  // A second "/" stays in name and fails its test, so "a/b/c" is refused. all_of accepts an empty
  // range, hence the emptiness checks.
  return !owner.empty() && !name.empty() &&
         std::all_of(owner.begin(), owner.end(), [](char c) { return is_ascii_alnum(c) || c == '-'; }) &&
         std::all_of(name.begin(), name.end(),
                     [](char c) { return is_ascii_alnum(c) || c == '-' || c == '.' || c == '_'; });
}

}  // namespace varnex
