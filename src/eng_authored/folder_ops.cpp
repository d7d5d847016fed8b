/*
 * Carries out the single disk steps by which a project folder is cleared, written and moved into
 * place. The operations that change the disk ask the hook in the state first and return its error
 * with nothing touched; something_at only looks and asks nothing. No step undoes what it did
 * before failing, so cleaning up is left to the caller.
 */
#include "eng_authored/detail/folder_ops.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "util/atomic_file.hpp"
#include "util/tree_remove.hpp"

namespace varnex::eng_authored::detail {
namespace {

Result<void> ask_seam(const AuthoredState& state, FolderStep step) {
  // An unset hook means go on.
  if (state.before_folder_step) return state.before_folder_step(step);
  return {};
}

Result<void> write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return fail(io_error_from_errno(errno));
  auto written = write_all_to_fd(fd, bytes);
  // The file is closed even after a failed write, but a close error counts only when the write
  // succeeded, so the first failure is the one reported.
  if (::close(fd) != 0 && written) return fail(io_error_from_errno(errno));
  return written;
}

}  // namespace

bool something_at(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(path, ec);
  // A link whose target is gone still counts, since the link itself is looked at.
  return status.type() != std::filesystem::file_type::not_found && status.type() != std::filesystem::file_type::none;
}

Result<void> remove_tree(const AuthoredState& state, FolderStep step, const std::filesystem::path& path) {
  if (auto asked = ask_seam(state, step); !asked) return asked;
  // A link goes as a link; nothing is entered but through open folders.
  return varnex::remove_tree(path);
}

Result<void> remove_empty_folder(const AuthoredState& state, FolderStep step, const std::filesystem::path& path) {
  if (auto asked = ask_seam(state, step); !asked) return asked;
  std::error_code ec;
  // A missing path leaves ec clear and so passes as success.
  std::filesystem::remove(path, ec);
  if (ec) return fail(io_error_to_app_error(ec));
  return {};
}

Result<void> write_authored_starter_files(const AuthoredState& state, const std::vector<AuthoredFile>& files,
                                          const std::filesystem::path& folder) {
  // Asked once for the whole batch, not for each file.
  if (auto asked = ask_seam(state, FolderStep::write_files); !asked) return asked;
  for (const auto& file : files) {
    const std::filesystem::path target = folder / file.path;
    if (auto made = make_folders(target.parent_path()); !made) return made;
    if (auto written = write_whole_file(target, file.content); !written) return written;
  }
  return {};
}

Result<void> rename_folder(const AuthoredState& state, FolderStep step, const std::filesystem::path& from,
                           const std::filesystem::path& to) {
  if (auto asked = ask_seam(state, step); !asked) return asked;
  std::error_code ec;
  // An empty folder at `to` is replaced; one with entries makes the rename fail, as does a target
  // on another file system.
  std::filesystem::rename(from, to, ec);
  if (ec) return fail(io_error_to_app_error(ec));
  return {};
}

}  // namespace varnex::eng_authored::detail
