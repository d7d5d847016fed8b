// Opening and saving one file of the project folder. A save goes through a
// temporary sibling and one rename; its base check, temporary write and
// rename run under the task's save lock.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "sim_files/detail/file_time.hpp"
#include "sim_files/editor_path.hpp"
#include "sim_files/sim_files.hpp"
#include "util/atomic_file.hpp"
#include "util/file_kind.hpp"
#include "util/file_read.hpp"
#include "util/sha256.hpp"
#include "util/unicode.hpp"

namespace varnex::sim_files {
namespace {

AppError too_large_to_open(std::string_view path) {
  return AppError::execution(fmt::format("{} is larger than 1 MB, so it opens only in your own editor", path));
}

// The content reaches the disk under `temp`, then replaces `target` in one
// rename. An entry already named like the temporary file (a leftover, or a
// link planted to redirect the save) is removed as an entry, and the file
// is created anew without following links, so the save never writes
// anywhere but beside its target.
Result<void> write_via_temp_file(const std::filesystem::path& temp, const std::filesystem::path& target,
                                 std::string_view content) {
  auto failed = [&](int err) {
    ::unlink(temp.c_str());
    return fail(io_error_from_errno(err));
  };
  if (::unlink(temp.c_str()) != 0 && errno != ENOENT) return fail(io_error_from_errno(errno));
  // A replaced file keeps its permission bits (a script stays executable).
  struct stat old {};
  const mode_t mode = ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0666;
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return fail(io_error_from_errno(errno));
  if (auto written = write_all_to_fd(fd, content); !written) {
    ::close(fd);
    ::unlink(temp.c_str());
    return fail(written.error());
  }
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    return failed(err);
  }
  if (::close(fd) != 0) return failed(errno);
  if (::rename(temp.c_str(), target.c_str()) != 0) return failed(errno);
  // The rename itself reaches the disk with its folder.
  const int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

// A save replaces a regular file or makes a new one, nothing else (a FIFO,
// a socket or a device in the target's place stays).
Result<void> refused_target(const std::filesystem::path& target, std::string_view path) {
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return fail(io_error_from_errno(errno));
  }
  if (S_ISDIR(st.st_mode)) return fail(AppError::execution(fmt::format("{} is a folder", path)));
  if (!S_ISREG(st.st_mode)) return fail(AppError::execution(fmt::format("{} is not a regular file", path)));
  return {};
}

// A folder is not found as a file; a FIFO, socket or device is named for
// what it is, since it is there.
AppError not_a_file(std::string_view path, mode_t mode) {
  return AppError::not_found(S_ISDIR(mode) ? std::string(path) : not_a_regular_file(path, mode));
}

// The save's base check: the disk copy's digest, read in blocks (a huge file
// costs no memory), equal to the base byte for byte.
bool disk_copy_matches(const std::filesystem::path& target, std::string_view base) {
  auto digest = sha256_regular_file(target, true);
  return digest && *digest == base;
}

}  // namespace

Result<SimFileContent> read_editor_file(const std::filesystem::path& folder, std::string_view path) {
  auto target = resolve_editor_path(folder, path);
  if (!target) return fail(target.error());
  struct stat st {};
  if (::stat(target->c_str(), &st) != 0) return fail(AppError::not_found(std::string(path)));
  if (!S_ISREG(st.st_mode)) return fail(not_a_file(path, st.st_mode));
  if (static_cast<std::uint64_t>(st.st_size) > kMaxEditorFileBytes) return fail(too_large_to_open(path));

  auto read = read_bounded_regular_file(*target, kMaxEditorFileBytes, true);
  if (!read) {
    if (read.error().reason == BoundedReadFailure::NotRegular) return fail(not_a_file(path, read.error().mode));
    return fail(io_error_from_errno(read.error().error));
  }
  if (read->bytes.size() > kMaxEditorFileBytes) return fail(too_large_to_open(path));
  std::string digest = sha256_hex(read->bytes);
  if (!is_valid_utf8(read->bytes)) {
    return fail(AppError::execution(fmt::format("{} is not a text file, so it opens only in your own editor", path)));
  }
  const auto bytes = static_cast<std::uint64_t>(read->bytes.size());
  return SimFileContent{std::string(path), std::move(read->bytes), std::move(digest), bytes, detail::mtime_ms(st)};
}

Result<SimWriteResult> write_editor_file(std::mutex& save_lock, const std::filesystem::path& folder,
                                         std::string_view path, std::string_view content,
                                         const std::optional<std::string>& base_sha256) {
  if (content.size() > kMaxEditorFileBytes) {
    return fail(AppError::execution(
        fmt::format("{} would be larger than 1 MB; work samples accept files up to 1 MB", path)));
  }
  if (auto reason = unlisted_path_reason(path)) return fail(AppError::execution(std::move(*reason)));
  auto target = resolve_editor_path(folder, path);
  if (!target) return fail(target.error());
  if (auto kind = refused_target(*target, path); !kind) return fail(kind.error());

  const std::lock_guard hold(save_lock);
  if (base_sha256 && !disk_copy_matches(*target, *base_sha256)) {
    auto disk = read_editor_file(folder, path);
    return SimWriteResult{SimWriteStatus::conflict, disk ? std::optional(std::move(*disk)) : std::nullopt};
  }

  if (auto made = make_folders(target->parent_path()); !made) return fail(made.error());
  // Folders made just now could have been swapped for links meanwhile.
  target = resolve_editor_path(folder, path);
  if (!target) return fail(target.error());
  if (auto kind = refused_target(*target, path); !kind) return fail(kind.error());

  const auto temp = target->parent_path() / ("." + target->filename().string() + std::string(kSaveSuffix));
  if (auto saved = write_via_temp_file(temp, *target, content); !saved) return fail(saved.error());
  auto saved = read_editor_file(folder, path);
  if (!saved) return fail(saved.error());
  return SimWriteResult{SimWriteStatus::saved, std::move(*saved)};
}

}  // namespace varnex::sim_files
