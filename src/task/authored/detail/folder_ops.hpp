// The folder work shared by the preparation and the website-copy install,
// all of it relative to the task folder that holds the project folder,
// opened once without following a link: a task folder swapped for a link
// meanwhile leaves every later step in the folder that was opened. Each
// operation first asks the state's test seam, then acts, and reports a
// system failure as Io with the system's text.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.hpp"
#include "task/authored/authored.hpp"
#include "files/folder_listing.hpp"

namespace varnex::task::authored::detail {

// The project folder's name inside a task's folder.
inline constexpr std::string_view kProjectFolder = "project";

// The task folder, made with its missing parents when it is not there, and
// opened from its parent without following a link.
Result<UniqueFd> open_task_folder(const AuthoredState& state, const std::filesystem::path& task_folder);

// Whether anything, a link included, is at `name` in the task folder.
bool something_at(int task_fd, const std::string& name);

// Removes what is at `name` and, for a folder, everything in it. Links are
// removed as links, never followed. Nothing there is success.
Result<void> remove_tree(const AuthoredState& state, FolderStep step, int task_fd, const std::string& name);

// Removes an empty folder; a folder that is not empty (anymore) is an error
// and stays as it is.
Result<void> remove_empty_folder(const AuthoredState& state, FolderStep step, int task_fd, const std::string& name);

// The working folder `name`, made anew (anything already there fails it).
Result<UniqueFd> make_working_folder(const AuthoredState& state, int task_fd, const std::string& name);

// Each file at its relative path below the open working folder `name`,
// missing parent folders made, the content as a new file. The first failure
// stops the loop; files written before it stay.
Result<void> write_authored_starter_files(const AuthoredState& state, const std::vector<AuthoredFile>& files,
                                          int folder_fd, const std::string& name);

Result<void> rename_folder(const AuthoredState& state, FolderStep step, int task_fd, const std::string& from,
                           const std::string& to);

}  // namespace varnex::task::authored::detail
