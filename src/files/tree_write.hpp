// Making folders and new files below an open folder, one component at a
// time and never through a link: a folder on the way that is (or becomes)
// a link fails the step instead of leading it elsewhere, and a
// file is always created anew, so nothing that was there before is written
// through. The counterpart of util/tree_remove.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "error/app_error.hpp"
#include "files/folder_listing.hpp"

namespace varnex {

// Tests: called with a path below the open folder just before that folder
// is opened or that file created, to change the tree at that step.
using TreeWriteHook = std::function<void(const std::string& relative)>;

// The folder `name` (one component) of the open folder `dir_fd`, made with
// `mode` (less the umask) and opened without following a link. With
// `must_be_new` an entry already there fails with EEXIST; otherwise an
// existing folder is opened as it is. Io with the system's error.
Result<UniqueFd> make_folder_at(int dir_fd, const char* name, bool must_be_new, mode_t mode = 0700);

// The folder at `folder`, its missing parents made by path (a root the
// client owns) and the last component made and opened from its parent
// without following a link: a link in its place fails the open.
Result<UniqueFd> make_and_open_folder(const std::filesystem::path& folder, mode_t mode = 0700);

// One folder of a way opened from its parent without following a link, or
// the system error of one that is not there; what else stops the way (a
// link, a mount root) is the caller's failure. `way` is the path so far.
using WayFolderOpener =
    std::function<Result<std::expected<UniqueFd, int>>(int parent_fd, const std::string& name, std::string_view way)>;

struct FolderWay {
  UniqueFd folder;  // open; none when `missing` is set
  int missing = 0;  // the system error of the first folder not there
};

// The folder below `top` that `names` lead to, opened one component at a
// time by `open_folder`. A folder that is not there (ENOENT) is made 0700
// with `make` and opened again; without it, or when something else stands
// in a folder's place, the way ends with `missing`, which `make` turns into
// an Io failure. `before_step` is told each way before its folder opens.
Result<FolderWay> open_folder_way(UniqueFd top, std::span<const std::string_view> names, bool make,
                                  const TreeWriteHook& before_step, const WayFolderOpener& open_folder);

struct NewFile {
  std::string_view path;  // "/"-separated, checked safe by the caller
  std::string_view bytes;
  mode_t mode = 0644;
};

// Each file at its path below the open folder `dir_fd`, in order: the
// folders on its way made (0700 less the umask) or opened one at a time by
// make_folder_at, the file created new by write_new_file_at
// (util/fresh_file), so an entry already there fails with EEXIST. The first
// failure stops the loop; what was written before stays.
Result<void> write_new_files_below(int dir_fd, std::span<const NewFile> files, const TreeWriteHook& before_step = {});

}  // namespace varnex
