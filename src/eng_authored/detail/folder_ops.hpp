// The folder work shared by the preparation and the website-copy install:
// each operation first asks the state's test seam, then acts, and reports a
// system failure as Io with the system's text.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "error/app_error.hpp"
#include "eng_authored/eng_authored.hpp"

namespace varnex::eng_authored::detail {

// The project folder's name inside a task's folder.
inline constexpr std::string_view kProjectFolder = "project";

// Whether anything, a link included, is at the path.
bool something_at(const std::filesystem::path& path);

// Removes what is at the path and, for a folder, everything in it. Links are
// removed as links, never followed. Nothing there is success.
Result<void> remove_tree(const AuthoredState& state, FolderStep step, const std::filesystem::path& path);

// Removes an empty folder; a folder that is not empty (anymore) is an error
// and stays as it is.
Result<void> remove_empty_folder(const AuthoredState& state, FolderStep step, const std::filesystem::path& path);

// Each file at its relative path below `folder`, missing parent folders made,
// the content as the whole file. The first failure stops the loop; files
// written before it stay.
Result<void> write_authored_starter_files(const AuthoredState& state, const std::vector<AuthoredFile>& files,
                                          const std::filesystem::path& folder);

Result<void> rename_folder(const AuthoredState& state, FolderStep step, const std::filesystem::path& from,
                           const std::filesystem::path& to);

}  // namespace varnex::eng_authored::detail
