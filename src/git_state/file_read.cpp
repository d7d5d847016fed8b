/*
 * Reads the metadata of a path's own entry, without following a final link; false covers every
 * lstat failure.
 */
#include "git_state/detail/file_read.hpp"

namespace varnex::git_state::detail {

bool lstat_entry(const std::filesystem::path& path, struct stat& out) {
  return ::lstat(path.c_str(), &out) == 0;
}

}  // namespace varnex::git_state::detail
