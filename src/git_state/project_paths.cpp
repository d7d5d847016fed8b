/*
 * Checks and joins "/"-separated project paths, and filters out those that name attributes files.
 * The check and the join split a path in the same way, but the join checks nothing itself, so an
 * unchecked path has to pass is_safe_relative_path first.
 */
#include "git_state/detail/project_paths.hpp"

#include "git_state/git_state.hpp"
#include "util/ascii.hpp"

namespace varnex::git_state {

namespace detail {

bool is_safe_relative_path(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  if (path.find('\\') != std::string_view::npos) return false;
  // Turns away a drive prefix such as "C:", even without a slash after it.
  if (path.size() >= 2 && is_ascii_alpha(path[0]) && path[1] == ':') return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    const std::string_view part = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // An empty part comes from a doubled or trailing slash: "a//b" and "a/" are both refused.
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

}  // namespace detail

std::vector<std::string> keep_gitattributes_paths(const std::vector<std::string>& paths) {
  std::vector<std::string> kept;
  for (const std::string& path : paths) {
    // The slash in the suffix keeps out names such as "my.gitattributes".
    if (path == ".gitattributes" || path.ends_with("/.gitattributes")) kept.push_back(path);
  }
  return kept;
}

}  // namespace varnex::git_state
