// The path rule of the simulation workspace and the safe write of one of its
// files, shared by the editor's commands and the files restored from the
// platform.
#pragma once

#include <filesystem>
#include <string_view>

#include "error/app_error.hpp"

namespace varnex::workspace {

// The one form in which a workspace path is checked, keyed and stored:
// split at "/" and "\" (both separate folders), empty and "." components
// dropped, joined with "/". So "a.txt", "./a.txt" and "a.txt/" are one file.
// PathEscape for a path that is empty, rooted ("/" or "\" first), holds ":"
// or ".." anywhere or holds a NUL; Io with a clear text for a path that names
// the workspace folder itself (".").
Result<std::string> normal_workspace_path(std::string_view path);

// Whether a normal path lies in the workspace's state folder ".varnex".
bool is_state_path(std::string_view normal);

// The rule for writes: the normal form, and PathEscape for any path into
// ".varnex", however it is spelt.
Result<std::string> check_workspace_path(std::string_view path);

// The path joined to the root with both separators honoured (no check).
std::filesystem::path join_workspace_path(const std::filesystem::path& root, std::string_view path);

// PathEscape when the existing part of `target`'s folder chain resolves,
// through links, to a place outside `root`.
Result<void> check_stays_inside(const std::filesystem::path& root, const std::filesystem::path& target);

// Io with a clear text when a folder of the path (normal form) is a file or a
// link to a folder that does not exist, or when the path itself is a folder.
Result<void> check_write_target(const std::filesystem::path& root, std::string_view normal);

// Creates the missing folders above `target`, writes `bytes` to a temporary
// file in the workspace's `.varnex` folder and renames it over the target,
// so a crash leaves either the old or the new file. A link at the target is
// replaced, not followed; a replaced file keeps its permission bits.
Result<void> replace_workspace_file(const std::filesystem::path& root, const std::filesystem::path& target,
                                    std::string_view bytes);

// Removes the temporary files of saves that were killed before their rename.
void remove_leftover_temporaries(const std::filesystem::path& root);

}  // namespace varnex::workspace
