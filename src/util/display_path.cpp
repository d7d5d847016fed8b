/*
 * Passes the path's native bytes to utf8_lossy without consulting the file system.
 */
#include "util/display_path.hpp"

#include "util/unicode.hpp"

namespace varnex {

std::string display_path(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

}  // namespace varnex
