// The path rule of the simulation workspace, shared by the editor's
// commands, the scenario's files and the files restored from the platform.
#pragma once

#include <string>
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

// Whether a normal path is the workspace's state folder ".varnex" or lies in
// a folder of that name at any depth (which no walk lists or sends either).
bool is_state_path(std::string_view normal);

// The rule for writes: the normal form, PathEscape for any path into a
// ".varnex", however it is spelt and at any depth, and Io naming the depth for a file whose
// folders lie deeper than the walks go (util/file_tree's check_folder_depth).
Result<std::string> check_workspace_path(std::string_view path);

}  // namespace varnex::workspace
