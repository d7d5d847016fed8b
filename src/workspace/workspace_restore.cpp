#include "workspace/workspace_restore.hpp"

#include <algorithm>
#include <system_error>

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

Result<void> prune_workspace_files(const fs::path& folder, const fs::path& base, const std::vector<std::string>& keep) {
  // Not following links: a link to a folder is an entry like a file.
  const auto prune = [&](const TreeEntry& entry) -> Result<void> {
    auto relative = entry.path.lexically_relative(base);
    if (relative.empty() || *relative.begin() == "..") return fail(AppError::path_escape());
    std::string text = utf8_lossy(relative.native());
    std::replace(text.begin(), text.end(), '\\', '/');
    if (text == "BRIEF.md" || std::find(keep.begin(), keep.end(), text) != keep.end()) return {};
    std::error_code ec;
    fs::remove(entry.path, ec);
    if (ec) return fail(io_error_to_app_error(ec));
    return {};
  };
  const auto remove_if_empty = [](const TreeEntry& emptied) -> Result<void> {
    std::error_code ignored;
    fs::remove(emptied.path, ignored);  // only succeeds when empty
    return {};
  };
  return walk_tree(folder, {.skipped_folders = {".varnex"}}, prune, remove_if_empty);
}

}  // namespace varnex::workspace
