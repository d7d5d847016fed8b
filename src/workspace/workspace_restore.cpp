#include "workspace/workspace_restore.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "files/file_tree.hpp"
#include "util/unicode.hpp"
#include "workspace/workspace_path.hpp"

namespace varnex::workspace {
Result<void> restore_workspace_file(int workspace_fd, std::string_view path, std::string_view bytes,
                                    const WorkspaceStepHook& before_step) {
  auto normal = check_workspace_path(path);
  if (!normal) return fail(normal.error());
  return write_workspace_file(workspace_fd, *normal, bytes, before_step);
}

Result<std::vector<std::string>> prune_workspace_files(int workspace_fd, const std::vector<std::string>& keep,
                                                       const WorkspaceStepHook& before_step) {
  std::vector<std::string> removed;
  // Not following links: a link to a folder is an entry like a file. Each
  // entry goes relative to the open folder that holds it, so a folder
  // swapped for a link during the prune cannot lead the removal out.
  const auto prune = [&](const TreeEntry& entry) -> Result<void> {
    if (entry.is_mount) return {};  // what it shows lives elsewhere
    std::string text = utf8_lossy(entry.relative.native());
    std::replace(text.begin(), text.end(), '\\', '/');
    if (text == "BRIEF.md" || std::find(keep.begin(), keep.end(), text) != keep.end()) return {};
    if (::unlinkat(entry.folder_fd, entry.name.c_str(), 0) != 0) {
      if (errno != ENOENT) return fail(io_error_from_errno(errno));
      return {};
    }
    removed.push_back(std::move(text));
    return {};
  };
  const auto remove_if_empty = [](const TreeEntry& emptied) -> Result<void> {
    (void)::unlinkat(emptied.folder_fd, emptied.name.c_str(), AT_REMOVEDIR);  // only succeeds when empty
    return {};
  };
  const TreeWalkOptions options{
      .skipped_folders = {".varnex"}, .stop_at_mounts = true, .before_entering = walk_step_hook(before_step)};
  if (auto walked = walk_tree_at(workspace_fd, ".", options, prune, remove_if_empty); !walked) {
    return fail(walked.error());
  }
  return removed;
}

}  // namespace varnex::workspace
