// The one walk over a folder tree (the simulation workspace's listings,
// counts, snapshots and prunes). Links are never entered: a link is an
// entry like a file, wherever it leads, so a walk has no cycle and never
// leaves the tree.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "diagnostics/app_error.hpp"

namespace varnex {

struct TreeEntry {
  std::filesystem::path path;      // the root joined with `relative`
  std::filesystem::path relative;  // below the root
  bool is_link = false;            // the entry itself is a symbolic link
  bool leads_to_folder = false;    // a link whose target is a folder
};

struct TreeWalkOptions {
  // Real folders of these names, at any depth, are neither entered nor
  // visited (the workspace's own ".varnex").
  std::vector<std::string> skipped_folders{};
};

using TreeVisit = std::function<Result<void>(const TreeEntry&)>;
using FolderDone = std::function<void(const std::filesystem::path& folder)>;

// Calls `visit` for every entry that is not a real folder, in the order the
// system lists them, entering each real folder where it is listed and
// calling `folder_done` (when given) once a folder's entries are all done.
// A folder's entries are read whole before any is visited, so a visit may
// remove its entry. Fails with Io when a folder cannot be read, or with the
// first failure a visit returns.
Result<void> walk_tree(const std::filesystem::path& root, const TreeWalkOptions& options, const TreeVisit& visit,
                       const FolderDone& folder_done = {});

}  // namespace varnex
