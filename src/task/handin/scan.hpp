// The scan of a task's project folder before anything of it is packed: every
// entry is classified (packed, left out with a reason), the starter files
// that are gone are listed, and the problems the candidate must fix are
// collected in a fixed order. The scan never fails because of a problem;
// only a missing folder or a refused read fails it.
//
// Threads: any; it only reads the file system and shares nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "error/app_error.hpp"
#include "files/folder_listing.hpp"
#include "records/task/local_state.hpp"
#include "records/task/project_scan.hpp"

namespace varnex::task::handin {

using records::ExcludedEntry;
using records::ExclusionReason;
using records::IncludedFile;
using records::ProjectFolderScan;

// Path of a starter file ("/"-separated) to its SHA-256 hex digest.
using StarterMap = std::map<std::string, std::string>;

inline constexpr std::uint64_t kMaxFileBytes = 1'048'576;
inline constexpr std::uint64_t kMaxEntriesWalked = 20'000;
inline constexpr std::size_t kMaxEntryNameBytes = 240;
inline constexpr std::size_t kMaxIncludedFiles = 300;
inline constexpr std::uint64_t kMaxTotalBytes = 20'971'520;

StarterMap starter_map(const records::EngLocalState& local);

inline constexpr std::string_view kMissingProjectFolder =
    "the project folder for this task (prepare it again from the setup step)";
inline constexpr std::string_view kLinkedProjectFolder =
    "The project folder for this task is a symbolic link or junction. Varnex works only in the real folder: "
    "put the folder itself in its place.";

// The task's project folder, opened for everything done below it: the
// task's folder that holds it and the project folder itself are each
// opened without following a link, so whatever a link there leads to is no
// part of the task. Execution kLinkedProjectFolder for a link in either
// place; NotFound `missing` when either is missing or no folder; Io else.
Result<UniqueFd> open_project_folder(const std::filesystem::path& folder, std::string_view missing);

// Tests: called with a path below the project folder just before the walk
// opens that folder, or a pack or hash opens that file, to change the tree
// at that step.
using ProjectStepHook = std::function<void(const std::string& relative)>;

// The folder is opened with open_project_folder (NotFound "the project
// folder for this task (prepare it again from the setup step)"). Entries
// are visited in byte order of their names and examined without following
// links; links, and folders that are a mount's root or on another device
// than their parent, are left out as links and never entered. Each folder is
// opened relative to its parent without following a link, so a folder
// swapped for a link meanwhile fails the scan. A listing or metadata
// failure, or a starter-listed file that cannot be read, is Io; a file the
// candidate may not open is a problem ("{path} could not be read: …"),
// listed unread, since packing would stop at it.
Result<ProjectFolderScan> scan_project_folder(const std::filesystem::path& folder, std::string_view root,
                                              const StarterMap& starter);
// The same below the open project folder `project_fd`.
Result<ProjectFolderScan> scan_project_folder_at(int project_fd, std::string_view root, const StarterMap& starter,
                                                 const ProjectStepHook& before_step = {});

// The sixteen folder names that no walk of a project enters (exact,
// case-sensitive: "Node_modules" is walked).
bool is_ignored_folder(std::string_view name);

// What the in-app editor names its temporary file while it saves: the
// target's name between "." and this ending.
inline constexpr std::string_view kEditorSaveSuffix = ".varnex-save";
// Whether `name` has that form: a save's leftover, never part of a project.
bool is_editor_save_leftover(std::string_view name);

// The name rules, on a file's own name.
bool is_possible_secret(std::string_view name);
bool is_nested_archive(std::string_view name);

// A project file read for packing or hashing: `relative` ("/"-separated)
// below the open project folder, every component opened without following
// a link (a folder swapped for a link fails the read), a regular file, at
// most cap + 1 bytes. Io with the system's text ("{relative} could not be
// read: …" when the candidate may not read it), or "{relative} is not a
// regular file".
Result<std::string> read_project_file(int project_fd, std::string_view relative, std::size_t cap);

}  // namespace varnex::task::handin
