// The one walk over a folder tree (the simulation workspace's listings,
// counts, snapshots and prunes). By default links are never entered: a link
// is an entry like a file, wherever it leads, so a walk has no cycle and
// never leaves the tree. A walk may instead enter the links to folders that
// stay inside the tree, under a guard against cycles.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "error/app_error.hpp"

namespace varnex {

struct TreeEntry {
  std::filesystem::path path;      // the root joined with `relative`
  std::filesystem::path relative;  // below the root
  bool is_link = false;            // the entry itself is a symbolic link
  bool leads_to_folder = false;    // a link whose target is a folder
  // What the entry is, links followed: regular, fifo, socket, block,
  // character, directory (a link not entered), or not_found/none/unknown
  // when that cannot be told.
  std::filesystem::file_type type = std::filesystem::file_type::unknown;
};

struct TreeWalkOptions {
  // Folders of these names, at any depth, are neither entered nor
  // visited (the workspace's own ".varnex").
  std::vector<std::string> skipped_folders{};
  // Links that lead to a folder are entered where they are listed, their
  // entries visited under the link's own path. A link to a folder outside
  // the root fails the walk with PathEscape; one to a folder that is being
  // walked already (a cycle: the root, a parent) or that lies in a skipped
  // folder is passed over.
  bool enter_linked_folders = false;
};

using TreeVisit = std::function<Result<void>(const TreeEntry&)>;
using FolderDone = std::function<void(const std::filesystem::path& folder)>;

// Calls `visit` for every entry that is not a folder it enters, in the
// order the system lists them, entering each folder where it is listed and
// calling `folder_done` (when given) once a folder's entries are all done.
// A folder's entries are read whole before any is visited, so a visit may
// remove its entry. Fails with Io when a folder cannot be read, or with the
// first failure a visit returns.
Result<void> walk_tree(const std::filesystem::path& root, const TreeWalkOptions& options, const TreeVisit& visit,
                       const FolderDone& folder_done = {});

}  // namespace varnex
