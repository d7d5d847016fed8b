// Looking a program up in a folder list in the form of a PATH value.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace varnex::os {

// A name holding "/" is taken as a path (a relative one against the current
// folder) and returned as given when anything exists there. Otherwise the
// list is split at ":" and each absolute folder is tried in order; empty and
// relative entries are skipped, so the current folder is never searched.
// The first folder holding a regular file of that name with an execute bit
// wins (links are followed). Any thread may call it; it holds no state.
std::optional<std::filesystem::path> find_executable_on_path(std::string_view name, std::string_view search_path);

}  // namespace varnex::os
