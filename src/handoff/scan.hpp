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
#include <map>
#include <string>
#include <string_view>

#include "error/app_error.hpp"
#include "records/eng/local_state.hpp"
#include "records/eng/project_scan.hpp"

namespace varnex::handoff {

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

// The folder (links followed) must exist: else NotFound "the project folder
// for this task (prepare it again from the setup step)". Entries are visited
// in byte order of their names and examined without following links; links,
// and folders on another device than their parent (mount points), are left
// out as links and never entered. A listing or metadata failure, or a
// starter-listed file that cannot be read, is Io.
Result<ProjectFolderScan> scan_project_folder(const std::filesystem::path& folder, std::string_view root,
                                              const StarterMap& starter);

// The sixteen folder names that no walk of a project enters (exact,
// case-sensitive: "Node_modules" is walked).
bool is_ignored_folder(std::string_view name);

// The names in one folder but "." and "..", in byte order. The listing is
// closed before this returns, so a walk holds no descriptor per level. Io
// when the folder cannot be opened or listed.
Result<std::vector<std::string>> list_folder_names(const std::filesystem::path& dir);
// The same for an open folder; `dir_fd` stays open.
Result<std::vector<std::string>> list_folder_names(int dir_fd);

// The name rules, on a file's own name.
bool is_possible_secret(std::string_view name);
bool is_nested_archive(std::string_view name);

// A project file read for packing or hashing: a regular file, opened
// without following a link as its last component, at most cap + 1 bytes.
// Io with the system's text, or "{path} is not a regular file".
Result<std::string> read_project_file_bytes(const std::filesystem::path& path, std::size_t cap);

}  // namespace varnex::handoff
