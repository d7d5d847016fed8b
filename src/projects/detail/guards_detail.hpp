// Helpers the guards share with the report folder commands.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "projects/project_lookup.hpp"
#include "error/app_error.hpp"
#include "files/file_read.hpp"
#include "files/unique_fd.hpp"

namespace varnex::projects {

// "{system text} (os error N)", the text of an Io error.
std::string system_error_text(int err);

// realpath(3): links followed, none when it does not resolve.
std::optional<std::filesystem::path> canonical_path(const std::filesystem::path& path);

// Whether `inner` begins, component by component, with `outer`.
bool path_within(const std::filesystem::path& inner, const std::filesystem::path& outer);

// The project folder (canonical, as ensure_real_folder gives it) opened to
// look names up in, its own last component not followed; the system error.
std::expected<UniqueFd, int> open_project_root(const std::filesystem::path& folder);

// An entry below the open project folder: the folder that holds it, open,
// and the entry's own status (a link not followed).
struct ProjectEntry {
  UniqueFd holder;
  std::string name;
  struct stat status {};
};
// `relative` ("/"-separated, checked by the caller) reached from the
// project's descriptor one folder at a time without following a link, a
// folder link on the way only where it leads inside the project. Failed
// with the system error (`error`) where a lookup fails, naming a folder
// the user may not search; OutsideFolder where a link on the way leads out.
std::expected<ProjectEntry, ReadRefusal> find_project_entry(const std::filesystem::path& folder, int project_fd,
                                                            std::string_view relative,
                                                            const FolderStepHook& before_step = {});
// The client's state file at `path` below the folder `root`, which is opened
// by its path (the data folder); the folders between are opened below it
// without following a link (ENOTDIR for one), and the file is read as
// read_bounded_regular_file reads it, a link as the file refused (ELOOP).
// EINVAL for a path outside `root`.
std::expected<BoundedFile, BoundedReadFailure> read_state_file_below(const std::filesystem::path& root,
                                                                     const std::filesystem::path& path,
                                                                     std::size_t cap);

// The client's folder `folder` below the folder `root` (the data folder,
// made and opened by its path), each folder between made when missing and
// opened without following a link, as read_state_file_below opens them: a
// link on the way fails with "Not a directory". EINVAL for a folder outside
// `root`.
Result<UniqueFd> make_state_folder_below(const std::filesystem::path& root, const std::filesystem::path& folder);

// Writes the state file at `path` whole (files/atomic_file) into its folder
// below `root`, opened as above: a link in a folder's place is never
// written through.
Result<void> write_state_file_below(const std::filesystem::path& root, const std::filesystem::path& path,
                                    std::string_view bytes);

// The bounded reader is the core's own (files/file_read.hpp).
using varnex::BoundedFile;
using varnex::BoundedReadFailure;
using varnex::read_bounded_regular_file;

}  // namespace varnex::projects
