// Opening and saving one file of the project folder, relative to the
// folders opened below the project folder's descriptor: a folder on the way
// swapped for a link fails the open instead of leading it outside. A save
// goes through a temporary sibling and one rename in the target's folder;
// its base check, temporary write and rename run under the task's save
// lock.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>

#include "task/editor/detail/file_time.hpp"
#include "task/editor/editor_path.hpp"
#include "task/editor/editor.hpp"
#include "files/atomic_file.hpp"
#include "files/file_kind.hpp"
#include "files/file_read.hpp"
#include "util/sha256.hpp"
#include "util/unicode.hpp"

namespace varnex::task::editor {
namespace {

AppError too_large_to_open(std::string_view path) {
  return AppError::execution(fmt::format("{} is larger than 1 MB, so it opens only in your own editor", path));
}

// A folder is not found as a file; a FIFO, socket or device is named for
// what it is, since it is there.
AppError not_a_file(std::string_view path, mode_t mode) {
  return AppError::not_found(S_ISDIR(mode) ? std::string(path) : not_a_regular_file(path, mode));
}

// The file `name` of the open folder, read as the editor opens it: looked
// at without following a link, then opened without following one (and
// without blocking) and checked again on what was opened.
Result<EditorFileContent> read_in_folder(int folder_fd, const std::string& name, std::string_view path) {
  struct stat st {};
  if (::fstatat(folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return fail(AppError::not_found(std::string(path)));
  }
  if (S_ISLNK(st.st_mode)) return fail(AppError::path_escape());
  if (!S_ISREG(st.st_mode)) return fail(not_a_file(path, st.st_mode));
  if (static_cast<std::uint64_t>(st.st_size) > kMaxEditorFileBytes) return fail(too_large_to_open(path));

  auto read = read_bounded_regular_file_at(folder_fd, name.c_str(), kMaxEditorFileBytes, true);
  if (!read) {
    if (read.error().reason == BoundedReadFailure::NotRegular) return fail(not_a_file(path, read.error().mode));
    if (read.error().error == ELOOP) return fail(AppError::path_escape());
    return fail(io_error_from_errno(read.error().error));
  }
  if (read->bytes.size() > kMaxEditorFileBytes) return fail(too_large_to_open(path));
  std::string digest = sha256_hex(read->bytes);
  if (!is_valid_utf8(read->bytes)) {
    return fail(AppError::execution(fmt::format("{} is not a text file, so it opens only in your own editor", path)));
  }
  const auto bytes = static_cast<std::uint64_t>(read->bytes.size());
  return EditorFileContent{std::string(path), std::move(read->bytes), std::move(digest), bytes, detail::mtime_ms(st)};
}

// A save replaces a regular file or makes a new one, nothing else (a FIFO,
// a socket or a device in the target's place stays); a link there is no
// part of the project.
Result<void> refused_target(int folder_fd, const std::string& name, std::string_view path) {
  struct stat st {};
  if (::fstatat(folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return {};
    return fail(io_error_from_errno(errno));
  }
  if (S_ISLNK(st.st_mode)) return fail(AppError::path_escape());
  if (S_ISDIR(st.st_mode)) return fail(AppError::execution(fmt::format("{} is a folder", path)));
  if (!S_ISREG(st.st_mode)) return fail(AppError::execution(fmt::format("{} is not a regular file", path)));
  return {};
}

// The save's base check: the disk copy's digest, read in blocks (a huge file
// costs no memory), equal to the base byte for byte.
bool disk_copy_matches(int folder_fd, const std::string& name, std::string_view base) {
  auto digest = sha256_regular_file_at(folder_fd, name.c_str(), true);
  return digest && *digest == base;
}

}  // namespace

Result<EditorFileContent> read_editor_file(int project_fd, std::string_view path,
                                           const task::handin::ProjectStepHook& before_step) {
  auto target = open_editor_target(project_fd, path, false, before_step);
  // A folder on the way that cannot be looked into hides the file as a
  // missing one would.
  if (!target && target.error().kind() == ErrorKind::Io) return fail(AppError::not_found(std::string(path)));
  if (!target) return fail(target.error());
  if (target->missing != 0) return fail(AppError::not_found(std::string(path)));
  if (before_step) before_step(std::string(path));
  return read_in_folder(target->folder.get(), target->name, path);
}

Result<EditorWriteResult> write_editor_file(std::mutex& save_lock, int project_fd, std::string_view path,
                                            std::string_view content, const std::optional<std::string>& base_sha256,
                                            const task::handin::ProjectStepHook& before_step) {
  if (content.size() > kMaxEditorFileBytes) {
    return fail(AppError::execution(
        fmt::format("{} would be larger than 1 MB; work samples accept files up to 1 MB", path)));
  }
  if (auto reason = unlisted_path_reason(path)) return fail(AppError::execution(std::move(*reason)));
  auto target = open_editor_target(project_fd, path, false, before_step);
  if (!target) return fail(target.error());
  // A file where a folder should be: the save could never make the folder.
  if (target->missing == ENOTDIR) return fail(io_error_from_errno(ENOTDIR));
  if (target->folder) {
    if (auto kind = refused_target(target->folder.get(), target->name, path); !kind) return fail(kind.error());
  }

  const std::lock_guard hold(save_lock);
  if (base_sha256 && (!target->folder || !disk_copy_matches(target->folder.get(), target->name, *base_sha256))) {
    auto disk = target->folder ? read_in_folder(target->folder.get(), target->name, path)
                               : Result<EditorFileContent>(fail(AppError::not_found(std::string(path))));
    return EditorWriteResult{EditorWriteStatus::conflict, disk ? std::optional(std::move(*disk)) : std::nullopt};
  }
  if (!target->folder) {
    target = open_editor_target(project_fd, path, true, before_step);
    if (!target) return fail(target.error());
  }
  if (before_step) before_step(std::string(path));
  // Looked at again in the folder the save writes into, just before it.
  if (auto kind = refused_target(target->folder.get(), target->name, path); !kind) return fail(kind.error());

  const std::string temp = "." + target->name + std::string(kSaveSuffix);
  if (auto saved = write_file_atomic_at(target->folder.get(), target->name.c_str(), temp.c_str(), content); !saved) {
    return fail(saved.error());
  }
  auto saved = read_in_folder(target->folder.get(), target->name, path);
  if (!saved) return fail(saved.error());
  return EditorWriteResult{EditorWriteStatus::saved, std::move(*saved)};
}

}  // namespace varnex::task::editor
