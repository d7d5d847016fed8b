// The one walk over a folder tree (the simulation workspace's listings,
// counts, snapshots and prunes, the storage inventory, the removal of
// trees, the hand-in's scan), depth first; and its breadth-first form with
// folders listed ahead on helper threads (the collection scan). By default links are never entered: a link is an entry like a
// file, wherever it leads, so a walk has no cycle and never leaves the tree.
// A walk may instead enter the links to folders that stay inside the tree,
// under a guard against cycles.
//
// The walk holds each folder on its way open and opens the next one
// relative to it without following a link, so a folder swapped for a link
// while the walk runs fails the walk instead of leading it elsewhere; a
// visit reads or removes its entry relative to `folder_fd` the same way.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.hpp"
#include "files/folder_listing.hpp"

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
  bool is_mount = false;  // a folder that is a mount's root (walks that stop at mounts)
  int folder_fd = -1;     // the open folder holding the entry, during the call only
  std::string name;       // the entry's name in that folder
  // A folder deeper than kMaxFolderDepth, given to a walk that chooses
  // before the walk would fail on it (`choose` may leave it out).
  bool too_deep = false;
};

// The walk holds one descriptor per level, the root's included.
inline constexpr std::size_t kMaxTreeDepth = 256;
// The deepest folder a walk enters: one whose path below the root has this
// many components. Writers refuse a path whose folders lie deeper
// (check_folder_depth), so what they make can always be walked.
inline constexpr std::size_t kMaxFolderDepth = kMaxTreeDepth - 1;

// The failure of a walk that meets the folder `relative` (below the root)
// deeper than kMaxFolderDepth: Io "{relative} lies {depth} folders deep; the
// client reads folders at most 255 deep", the path cut when it is long.
AppError folder_too_deep(std::string_view relative, std::size_t depth);

// The rule for a path a writer makes below a root ("/"-separated; empty
// components do not count): Io "{path} lies {n} folders deep; files are
// saved at most 255 folders deep" when its folders (the components before
// the last) are more than kMaxFolderDepth.
Result<void> check_folder_depth(std::string_view path);

struct TreeWalkOptions {
  // Folders of these names, at any depth, are neither entered nor
  // visited (the workspace's own ".varnex").
  std::vector<std::string> skipped_folders{};
  // Links that lead to a folder are entered where they are listed, their
  // entries visited under the link's own path; the folder a link leads to
  // is opened from the root one component at a time without following a
  // link. A link to a folder outside the root fails the walk with
  // PathEscape; one to a folder that is being walked already (a cycle: the
  // root, a parent), that lies in a skipped folder or (with
  // `stop_at_mounts`) behind a mount's root is passed over.
  bool enter_linked_folders = false;
  // A folder that is a mount's root is visited as an entry, never entered.
  bool stop_at_mounts = false;
  // Folders are visited too, before they are entered.
  bool visit_folders = false;
  // Each folder's entries in byte order of their names, not the system's.
  bool in_name_order = false;
  // Each folder's entries in byte order of their names, a folder the walk
  // enters named as if it ended in "/": the walk then meets the entries in
  // the byte order of their whole paths below the root.
  bool in_path_order = false;
  // A folder that cannot be opened or listed, or lies deeper than
  // kMaxFolderDepth, is passed over instead of failing the walk (which
  // fails otherwise with folder_too_deep).
  bool pass_over_unreadable = false;
  // A folder below the root that the user may not open or list fails the
  // walk with Io "{prefix}{its path below the root} could not be read:
  // {the system's text}" instead of the system's text alone (none).
  std::optional<std::string> unreadable_folder_prefix{};
  // Tests: called with a folder's path below the root just before it is
  // opened, to change the tree at that step.
  std::function<void(const std::filesystem::path& relative)> before_entering{};
};

// The failure of the folder `name` that could not be opened or listed with
// the system error `err`: Io "{name} could not be read: {the system's
// text}" when the user may not read it (EACCES, EPERM), the system's text
// alone otherwise.
AppError folder_read_failure(std::string_view name, int err);

using TreeVisit = std::function<Result<void>(const TreeEntry&)>;
// The folder as an entry of its parent (`folder_fd` the parent's).
using FolderDone = std::function<Result<void>(const TreeEntry& folder)>;

// Calls `visit` for every entry that is not a folder it enters, in the
// order the system lists them (by name with `in_name_order`), entering each
// folder where it is listed and calling `folder_done` (when given) once a folder's entries are all done.
// A folder's entries are read whole before any is visited, so a visit may
// remove its entry. Fails with Io when a folder cannot be read, or with the
// first failure a visit or `folder_done` returns. The root is opened
// following links; a folder below it that became a link fails with ELOOP.
Result<void> walk_tree(const std::filesystem::path& root, const TreeWalkOptions& options, const TreeVisit& visit,
                       const FolderDone& folder_done = {});
// The same below a root the caller opened; `root` names it in the entries.
Result<void> walk_tree_at(int root_fd, const std::filesystem::path& root, const TreeWalkOptions& options,
                          const TreeVisit& visit, const FolderDone& folder_done = {});

// What a walk that chooses does after an entry.
enum class TreeStep {
  go_on,      // a folder is entered
  leave_out,  // a folder is not entered (for other entries the same as go_on)
  stop,       // the walk ends here, successfully
};
using TreeChoice = std::function<Result<TreeStep>(const TreeEntry&)>;

// walk_tree_at, where `choose` is given every entry and a folder before it
// is opened (`visit_folders` aside), so that the folder's name and status
// decide whether it is entered at all. A folder it entered that proves to
// be a mount's root (`stop_at_mounts`) is given again with `is_mount` set
// and not entered.
Result<void> walk_tree_choosing_at(int root_fd, const std::filesystem::path& root, const TreeWalkOptions& options,
                                   const TreeChoice& choose, const FolderDone& folder_done = {});

// --- breadth first, folders listed ahead --------------------------------------

// A folder of the breadth-first walk.
struct QueuedFolder {
  std::string relative;  // below the root, "" for the root itself
  std::size_t depth = 0;
};

// What the listing of one folder gave, of the walk's caller's own kind.
struct FolderListing {
  virtual ~FolderListing() = default;
};

struct BreadthFirstOptions {
  std::size_t threads = 1;  // the calling thread among them
  // Folders listed ahead of the decisions at most; each holds its folder open.
  std::size_t listed_ahead = 128;
  // Tests: called with a folder's path below the root just before it is
  // opened (on whichever thread opens it), to change the tree at that step.
  std::function<void(const std::string& relative)> before_entering{};
};

// Any thread: the listing of `folder`, open as `fd`, or of a folder whose
// open failed with the system error `open_error` (fd -1).
using ListQueuedFolder =
    std::function<std::unique_ptr<FolderListing>(const QueuedFolder& folder, int fd, int open_error)>;
// The calling thread, one folder after another in queue order: decides
// about its entries and appends the folders below it to enter, each one
// component deeper than `folder`; false ends the walk.
using DecideQueuedFolder =
    std::function<bool(const QueuedFolder& folder, int fd, FolderListing& listing, std::vector<QueuedFolder>& enter)>;

// Walks from the open `root` (or the system error of its open) level by
// level: folders are opened and listed on up to `threads` threads, ahead of
// the decisions, which run on the calling thread in queue order, so the
// answer is the one a plain breadth-first walk gives. A folder is opened
// relative to the open folder that listed it without following a link
// (where too many such folders wait at once, component by component from
// the root): a folder swapped for a link meanwhile fails its open with
// ELOOP instead of leading the walk out. What `list` throws is rethrown here.
void walk_tree_breadth_first(std::expected<UniqueFd, int> root, const BreadthFirstOptions& options,
                             const ListQueuedFolder& list, const DecideQueuedFolder& decide);

}  // namespace varnex
