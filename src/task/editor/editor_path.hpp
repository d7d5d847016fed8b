// The path rule of the in-app editor: which relative paths it opens and
// saves, and the folder such a path lands in, opened below the project
// folder one component at a time without following a link.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.hpp"
#include "task/handin/scan.hpp"
#include "files/folder_listing.hpp"

namespace varnex::task::editor {

// The "/"-separated components of a path the editor accepts: a safe
// relative path (util/relative_path) none of whose components ends in a
// blank or a full stop. None otherwise. The listing leaves out every file
// whose path this refuses, so whatever it lists also opens.
std::optional<std::vector<std::string_view>> split_editor_path(std::string_view path);

// The folder holding the file a path names, and the file's name in it.
struct EditorTarget {
  UniqueFd folder;   // open; none when `missing` is set
  std::string name;  // the file's name in `folder`
  // Without `create_folders`: ENOENT when a folder on the way does not
  // exist, ENOTDIR when something else stands in a folder's place.
  int missing = 0;
};

// Opens the folders of `path` below the open project folder, each relative
// to the one before it and never through a link, so a folder swapped for a
// link meanwhile can only fail the open; `create_folders` makes the missing
// ones (0700). Io naming the depth for a path whose folders lie deeper than
// the walks go (util/file_tree's check_folder_depth), before the length rule
// refuses it. PathEscape for a path the rule above refuses and for a link
// or a mount's root on the way (what it shows lies elsewhere); Io with the
// system's error else. `before_step` (tests) is called with each folder's
// path below the project folder just before it is opened.
Result<EditorTarget> open_editor_target(int project_fd, std::string_view path, bool create_folders,
                                        const task::handin::ProjectStepHook& before_step = {});

}  // namespace varnex::task::editor
