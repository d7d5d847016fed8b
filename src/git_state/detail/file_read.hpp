// Examining repository and working-tree entries; their bounded reads are
// util/file_read's read_bounded_file.
#pragma once

#include <sys/stat.h>

#include <filesystem>

#include "files/file_read.hpp"

namespace varnex::git_state::detail {

// Examines an entry without following a link at it; false when it cannot be
// examined.
bool lstat_entry(const std::filesystem::path& path, struct stat& out);

}  // namespace varnex::git_state::detail
