// The workspace as the platform holds it: a file received from the platform
// written in, and the files it no longer has taken out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.hpp"
#include "workspace/workspace_folder.hpp"

namespace varnex::workspace {

// Writes one file received from the platform below the open workspace.
Result<void> restore_workspace_file(int workspace_fd, std::string_view path, std::string_view bytes,
                                    const WorkspaceStepHook& before_step = {});
// Deletes every file below the open workspace whose path the keep list does
// not name and that a snapshot would carry (the root's brief, `.varnex` and
// whatever a snapshot leaves out always stay: links, never followed, files
// that are not text, `.git`, names it cannot carry, folders too deep), and
// folders left empty. A mount's root is never entered, and stays.
// `before_step` (tests): called with a folder's path below the workspace
// just before it is opened. The paths it removed, in the walk's order.
Result<std::vector<std::string>> prune_workspace_files(int workspace_fd, const std::vector<std::string>& keep,
                                                       const WorkspaceStepHook& before_step = {});

}  // namespace varnex::workspace
