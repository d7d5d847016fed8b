#include "task/editor/editor_path.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <span>

#include "files/file_tree.hpp"
#include "files/relative_path.hpp"
#include "files/tree_write.hpp"

namespace varnex::task::editor {
namespace {

// A folder of the way opened, or why not. A link opened with O_NOFOLLOW |
// O_DIRECTORY fails with ENOTDIR, as a file would: the entry tells which.
Result<std::expected<UniqueFd, int>> open_way_folder(int parent_fd, const std::string& name, std::string_view) {
  auto folder = open_folder_at(parent_fd, name.c_str());
  if (folder) {
    if (is_mount_root(folder->get())) return fail(AppError::path_escape());
    return folder;
  }
  const int err = folder.error();
  struct stat st {};
  if (err == ELOOP || (err == ENOTDIR && ::fstatat(parent_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                       S_ISLNK(st.st_mode))) {
    return fail(AppError::path_escape());
  }
  if (err == ENOENT || err == ENOTDIR) return std::expected<UniqueFd, int>(std::unexpected(err));
  return fail(io_error_from_errno(err));
}

}  // namespace

std::optional<std::vector<std::string_view>> split_editor_path(std::string_view path) {
  auto parts = split_safe_relative_path(path);
  if (!parts) return std::nullopt;
  // Windows drops a trailing blank or full stop, so such a name would
  // reach another file there; the editor refuses it everywhere alike.
  const bool trailing = std::any_of(parts->begin(), parts->end(),
                                    [](std::string_view part) { return part.ends_with(' ') || part.ends_with('.'); });
  if (trailing) return std::nullopt;
  return parts;
}

Result<EditorTarget> open_editor_target(int project_fd, std::string_view path, bool create_folders,
                                        const task::handin::ProjectStepHook& before_step) {
  // Deeper than the listing and the hand-in scan go, a path is refused by
  // its depth before its length.
  if (auto shallow = check_folder_depth(path); !shallow) return fail(shallow.error());
  const auto parts = split_editor_path(path);
  if (!parts) return fail(AppError::path_escape());
  auto folder = open_folder_at(project_fd, ".");
  if (!folder) return fail(io_error_from_errno(folder.error()));
  const std::span<const std::string_view> folders(parts->data(), parts->size() - 1);
  auto way = open_folder_way(std::move(*folder), folders, create_folders, before_step, open_way_folder);
  if (!way) return fail(way.error());
  return EditorTarget{std::move(way->folder), std::string(parts->back()), way->missing};
}

}  // namespace varnex::task::editor
