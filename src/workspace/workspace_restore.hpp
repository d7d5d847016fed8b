// The workspace as the platform holds it: a file received from the platform
// written in, and the files it no longer has taken out.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.hpp"

namespace varnex::workspace {

// Writes one file received from the platform into the workspace.
Result<void> restore_workspace_file(const std::filesystem::path& root, std::string_view path, std::string_view bytes);
// Deletes every file below `folder` whose path relative to `base` the keep
// list does not name (the brief in the base and `.varnex` always stay), and
// folders left empty. Links are removed as entries, never followed.
// `before_entering` (tests): called with a folder's path below `folder`
// just before it is opened.
Result<void> prune_workspace_files(const std::filesystem::path& folder, const std::filesystem::path& base,
                                   const std::vector<std::string>& keep,
                                   const std::function<void(const std::filesystem::path&)>& before_entering = {});

}  // namespace varnex::workspace
