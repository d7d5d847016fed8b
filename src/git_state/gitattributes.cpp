/*
 * Picks out the paths whose last part is exactly ".gitattributes", keeping their order and any
 * duplicates.
 */
#include "git_state/git_state.hpp"

namespace varnex::git_state {

std::vector<std::string> keep_gitattributes_paths(const std::vector<std::string>& paths) {
  std::vector<std::string> kept;
  for (const std::string& path : paths) {
    if (path == ".gitattributes" || path.ends_with("/.gitattributes")) kept.push_back(path);
  }
  return kept;
}

}  // namespace varnex::git_state
