#include "workspace/workspace_restore.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "files/file_tree.hpp"
#include "util/unicode.hpp"
#include "workspace/left_out.hpp"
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
  // Only what a snapshot would carry is removed: a link (never followed),
  // a file that is not text or too large to hold, a name the path rule
  // cannot carry, `.git` and a folder too deep stay as they are, as the
  // platform never had them. Each entry goes relative to the open folder
  // that holds it, so a folder swapped for a link during the prune cannot
  // lead the removal out.
  const auto prune = [&](const TreeEntry& entry) -> Result<TreeStep> {
    if (entry.is_mount || left_out_by_listing(entry)) return TreeStep::leave_out;  // what it shows lives elsewhere
    if (entry.type == std::filesystem::file_type::directory) return TreeStep::go_on;
    const std::string& path = entry.relative.native();
    if (path == "BRIEF.md" || std::find(keep.begin(), keep.end(), path) != keep.end()) return TreeStep::go_on;
    auto [read, bytes] = read_within_memory(entry.folder_fd, entry.name.c_str());
    if (read.status == BoundedReadStatus::TooLarge) return TreeStep::go_on;
    if (read.status == BoundedReadStatus::Read && !is_valid_utf8(read.bytes)) return TreeStep::go_on;
    if (::unlinkat(entry.folder_fd, entry.name.c_str(), 0) != 0) {
      if (errno != ENOENT) return fail(io_error_from_errno(errno));
      return TreeStep::go_on;
    }
    removed.push_back(path);
    return TreeStep::go_on;
  };
  const auto remove_if_empty = [](const TreeEntry& emptied) -> Result<void> {
    (void)::unlinkat(emptied.folder_fd, emptied.name.c_str(), AT_REMOVEDIR);  // only succeeds when empty
    return {};
  };
  const TreeWalkOptions options{
      .skipped_folders = {".varnex"}, .stop_at_mounts = true, .before_entering = walk_step_hook(before_step)};
  if (auto walked = walk_tree_choosing_at(workspace_fd, ".", options, prune, remove_if_empty); !walked) {
    return fail(walked.error());
  }
  return removed;
}

}  // namespace varnex::workspace
