#include "workspace/workspace_restore.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "util/file_tree.hpp"
#include "util/unicode.hpp"
#include "workspace/workspace_path.hpp"

namespace varnex::workspace {
namespace fs = std::filesystem;

Result<void> restore_workspace_file(const fs::path& root, std::string_view path, std::string_view bytes) {
  auto normal = check_workspace_path(path);
  if (!normal) return fail(normal.error());
  auto target = join_workspace_path(root, *normal);
  if (auto inside = check_stays_inside(root, target); !inside) return inside;
  if (auto clear = check_write_target(root, *normal); !clear) return clear;
  return replace_workspace_file(root, target, bytes);
}

Result<void> prune_workspace_files(const fs::path& folder, const fs::path& base, const std::vector<std::string>& keep,
                                   const std::function<void(const fs::path&)>& before_entering) {
  // Not following links: a link to a folder is an entry like a file. Each
  // entry goes relative to the open folder that holds it, so a folder
  // swapped for a link during the prune cannot lead the removal out.
  const auto prune = [&](const TreeEntry& entry) -> Result<void> {
    auto relative = entry.path.lexically_relative(base);
    if (relative.empty() || *relative.begin() == "..") return fail(AppError::path_escape());
    std::string text = utf8_lossy(relative.native());
    std::replace(text.begin(), text.end(), '\\', '/');
    if (text == "BRIEF.md" || std::find(keep.begin(), keep.end(), text) != keep.end()) return {};
    if (::unlinkat(entry.folder_fd, entry.name.c_str(), 0) != 0 && errno != ENOENT) {
      return fail(io_error_from_errno(errno));
    }
    return {};
  };
  const auto remove_if_empty = [](const TreeEntry& emptied) -> Result<void> {
    (void)::unlinkat(emptied.folder_fd, emptied.name.c_str(), AT_REMOVEDIR);  // only succeeds when empty
    return {};
  };
  return walk_tree(folder, {.skipped_folders = {".varnex"}, .before_entering = before_entering}, prune,
                   remove_if_empty);
}

}  // namespace varnex::workspace
