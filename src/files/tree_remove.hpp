// Removing an entry with everything under it, relative to the open folder
// that holds it. Links go as links; a folder is emptied through the walk's
// descriptors, so a folder swapped for a link meanwhile stops the removal
// instead of redirecting it; a mount's root is never entered (removing it
// fails with EBUSY, and what it shows stays).
#pragma once

#include <filesystem>
#include <functional>

#include "error/app_error.hpp"

namespace varnex {

struct TreeRemoveOptions {
  // Tests: called with a folder's path below the removed entry just before
  // it is opened (the entry itself is "").
  std::function<void(const std::filesystem::path& relative)> before_entering{};
  // A folder the user may not open or list fails the removal naming it
  // below the folder `dir_fd` ("{name}/{path} could not be read: …")
  // instead of with the system's text alone.
  bool name_unreadable_folders = false;
};

// Removes `name` (one component) of the open folder `dir_fd`. Io with the
// system's error at the first entry that cannot be removed; what was
// removed before stays removed. A missing entry is no failure.
Result<void> remove_tree_at(int dir_fd, const char* name, const TreeRemoveOptions& options = {});

// The same for a whole path: its parent is opened following links, the
// last component never.
Result<void> remove_tree(const std::filesystem::path& path, const TreeRemoveOptions& options = {});

}  // namespace varnex
