// The path rule of the in-app editor: which relative paths it opens and
// saves, and where on disk such a path lands inside the project folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "error/app_error.hpp"

namespace varnex::sim_files {

// The "/"-separated components of a path the editor accepts: a safe
// relative path (util/relative_path) none of whose components ends in a
// blank or a full stop. None otherwise. The listing leaves out every file
// whose path this refuses, so whatever it lists also opens.
std::optional<std::vector<std::string_view>> split_editor_path(std::string_view path);

// The project folder joined with the path, once the path passed the rule
// above, no component on the way exists as a symbolic link, and the deepest
// existing entry, links resolved, still lies inside the project folder's
// canonical form. PathEscape for each refusal; NotFound "the project
// folder" when the folder itself cannot be resolved.
//
// Any thread; reads the file system only.
Result<std::filesystem::path> resolve_editor_path(const std::filesystem::path& folder, std::string_view path);

}  // namespace varnex::sim_files
