// The path rule of the simulation workspace and the safe write of one of its
// files, shared by the editor's commands and the files restored from the
// platform.
#pragma once

#include <filesystem>
#include <string_view>

#include "diagnostics/app_error.hpp"

namespace varnex::workspace {

// PathEscape for a path that is empty, rooted ("/" or "\" first), holds ":"
// or ".." anywhere, holds a NUL, or names the state folder ".varnex" as its
// first component. "/" and "\" both separate folders.
Result<void> check_workspace_path(std::string_view path);

// The path joined to the root with both separators honoured (no check).
std::filesystem::path join_workspace_path(const std::filesystem::path& root, std::string_view path);

// PathEscape when the existing part of `target`'s folder chain resolves,
// through links, to a place outside `root`.
Result<void> check_stays_inside(const std::filesystem::path& root, const std::filesystem::path& target);

// Creates the missing folders above `target`, writes `bytes` to a temporary
// file in the workspace's `.varnex` folder and renames it over the target,
// so a crash leaves either the old or the new file. A link at the target is
// replaced, not followed; a replaced file keeps its permission bits.
Result<void> replace_workspace_file(const std::filesystem::path& root, const std::filesystem::path& target,
                                    std::string_view bytes);

}  // namespace varnex::workspace
