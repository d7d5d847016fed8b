// Relative paths inside a project folder as the git reader uses them: the
// test a path from the page or an index must pass before it touches the
// disk, and the join of a checked path to a folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace varnex::git_state::detail {

// Not empty, no leading "/", no "\", no drive prefix ("C:"), and no empty,
// "." or ".." part between "/" separators.
bool is_safe_relative_path(std::string_view path);

// Each "/"-separated part appended as one component; check the path first.
std::filesystem::path join_relative_path(const std::filesystem::path& folder, std::string_view path);

}  // namespace varnex::git_state::detail
