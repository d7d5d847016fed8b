/*
 * Removes an entry by trying a plain unlink first and walking the tree only when that is refused.
 * The walk unlinks what it finds through the descriptor of the folder holding it, and takes each
 * subfolder away once it is emptied; the top folder goes last, through its parent's descriptor. A
 * name already gone when it is unlinked counts as removed.
 */
#include "files/tree_remove.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "files/file_tree.hpp"
#include "files/folder_listing.hpp"

namespace varnex {
namespace {

Result<void> unlink_at(int dir_fd, const std::string& name, int flags) {
  if (::unlinkat(dir_fd, name.c_str(), flags) == 0 || errno == ENOENT) return {};
  return fail(io_error_from_errno(errno));
}

}  // namespace

Result<void> remove_tree_at(int dir_fd, const char* name, const TreeRemoveOptions& options) {
  // A file or a link goes at once.
  if (::unlinkat(dir_fd, name, 0) == 0 || errno == ENOENT) return {};
  // Linux answers EISDIR for a folder and POSIX names EPERM, so either may mean there is a folder
  // to empty; other errors are final.
  if (errno != EISDIR && errno != EPERM) return fail(io_error_from_errno(errno));
  if (options.before_entering) options.before_entering("");
  auto folder = open_folder_at(dir_fd, name);
  if (!folder) {
    return fail(options.name_unreadable_folders ? folder_read_failure(name, folder.error())
                                                : io_error_from_errno(folder.error()));
  }
  if (!is_mount_root(folder->get())) {
    TreeWalkOptions walk{.stop_at_mounts = true, .before_entering = options.before_entering};
    if (options.name_unreadable_folders) walk.unreadable_folder_prefix = std::string(name) + "/";
    // Folders are entered only through the walk's own descriptors; a mount's
    // root is visited as an entry and its removal fails.
    const auto remove_entry = [](const TreeEntry& entry) -> Result<void> {
      return unlink_at(entry.folder_fd, entry.name, entry.is_mount ? AT_REMOVEDIR : 0);
    };
    const auto remove_emptied = [](const TreeEntry& emptied) -> Result<void> {
      return unlink_at(emptied.folder_fd, emptied.name, AT_REMOVEDIR);
    };
    // A failed walk returns before the last step, as the folder still has content.
    if (auto emptied = walk_tree_at(folder->get(), name, walk, remove_entry, remove_emptied); !emptied) return emptied;
  }
  folder = UniqueFd();
  // An entry added after the walk makes this fail with ENOTEMPTY; it is not removed unseen.
  return unlink_at(dir_fd, name, AT_REMOVEDIR);
}

Result<void> remove_tree(const std::filesystem::path& path, const TreeRemoveOptions& options) {
  const std::filesystem::path parent = path.has_parent_path() ? path.parent_path() : ".";
  const UniqueFd dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // With the parent missing, the entry is missing too, which is success.
  if (!dir) return errno == ENOENT ? Result<void>{} : fail(io_error_from_errno(errno));
  return remove_tree_at(dir.get(), path.filename().c_str(), options);
}

}  // namespace varnex
