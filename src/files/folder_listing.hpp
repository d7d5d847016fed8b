// An open folder and the listing of its entries, read straight from the
// system: the walks list hundreds of folders, and each library call costs
// more than the work on the names it returns. Folders below one that is open
// are opened relative to it, one component at a time and never through a
// link, so a folder swapped for a link meanwhile can only fail the open.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "files/unique_fd.hpp"

namespace varnex {

struct FolderEntry {
  std::string name;  // the bytes as the system gives them
  unsigned char type = 0;  // the listing's DT_* type; DT_UNKNOWN when it gave none
};

// Every entry of the open folder `fd` but "." and "..", in the system's
// order; the system error of a failed read.
std::expected<std::vector<FolderEntry>, int> list_folder_entries(int fd);

// The folder `name` (one component) inside the open folder `dir_fd`, or
// the system error: ELOOP when it is a link, ENOTDIR when it is no folder.
std::expected<UniqueFd, int> open_folder_at(int dir_fd, const char* name);

// The folder `name` (one component) inside the open folder `dir_fd`, opened
// only to look names up in it (O_PATH): enough for the *at calls below it,
// and allowed, like a lookup by whole path, where the folder may be searched
// but not listed. ENOTDIR when it is a link or no folder.
std::expected<UniqueFd, int> open_folder_for_lookup_at(int dir_fd, const char* name);

// The folder `relative` below the open folder `dir_fd`, each component
// opened by open_folder_at; "" is `dir_fd` itself, opened again.
std::expected<UniqueFd, int> open_folder_below(int dir_fd, std::string_view relative);
// A root of the client's (the data folder, the state folder, the workspace,
// a folder it checks) opened by its path as it is, a link to it followed as
// the path is; then the folder `relative` below it by open_folder_below,
// never through a link. The system error of the first step that fails.
std::expected<UniqueFd, int> open_root_folder_below(const std::filesystem::path& root, std::string_view relative = {});
// The same with each component opened by open_folder_for_lookup_at: for
// reading files below folders that may be searched but not listed.
std::expected<UniqueFd, int> open_folder_for_lookup_below(int dir_fd, std::string_view relative);

// Whether the open folder is the root of a mount (bind mounts included),
// told by the mount itself, not by a change of device: a folder the walks
// never enter, since what it shows lives elsewhere.
bool is_mount_root(int fd);

struct EntryStatus {
  mode_t mode = 0;
  std::uint64_t size = 0;
  bool mount_root = false;  // a folder that is the root of a mount, told as by is_mount_root
};

// The status of `name` (one component) in the open folder `dir_fd`, a link
// not followed, in one call where the system tells mount roots; the system
// error else.
std::expected<EntryStatus, int> entry_status_at(int dir_fd, const char* name);

}  // namespace varnex
