/*
 * Turns a workspace path into an open descriptor of its state folder and words the errors met
 * there. The path is resolved once, to open the workspace; the state folder is then opened or made
 * relative to that descriptor, so both steps act on the same workspace even if its path is renamed
 * meanwhile. Failures arrive as errno values and leave as AppError.
 */
#include "session/state_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "files/atomic_file.hpp"
#include "files/folder_listing.hpp"

namespace varnex::session {

Result<UniqueFd> open_own_root(const std::filesystem::path& folder, bool create) {
  if (create) {
    if (auto made = make_folders(folder); !made) return fail(made.error());
  }
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return fail(io_error_from_errno(errno));
  return fd;
}

AppError unwritable_state_folder(const std::filesystem::path& folder, const AppError& cause) {
  const std::string why = cause.kind() == ErrorKind::Io ? cause.text() : error_message(cause);
  return AppError::io(std::string(kStateFolderShown) + " " + folder.string() + " cannot be written: " + why +
                      "; make it writable again, then try again");
}

AppError state_folder_write_failure(const std::filesystem::path& folder, int state_fd, AppError cause) {
  // Asked only after a write has failed, and through the open descriptor, so the answer concerns
  // the folder written to. AT_EACCESS checks the effective user, the one writes run as. With a
  // full disk the folder still passes this check and `cause` goes back unchanged.
  if (::faccessat(state_fd, ".", W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
    return unwritable_state_folder(folder, cause);
  }
  return cause;
}

namespace {

// The refusal of what stands at `.varnex` when it could not be opened with
// `err`.
AppError state_folder_failure(int workspace_fd, int err) {
  // O_NOFOLLOW | O_DIRECTORY gives ELOOP or ENOTDIR for a link: the entry's
  // own status tells a link from a file.
  if (err != ELOOP && err != ENOTDIR) return io_error_from_errno(err);
  struct stat own {};
  // AT_SYMLINK_NOFOLLOW reports the link itself; without it the target's type would come back and
  // S_ISLNK could not match.
  if (::fstatat(workspace_fd, kStateFolder, &own, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(own.st_mode)) {
    return AppError::io(std::string("the workspace's ") + kStateFolder + " is a link, not a folder");
  }
  return AppError::io(std::string("the workspace's ") + kStateFolder + " is a file, not a folder");
}

}  // namespace

Result<UniqueFd> open_state_folder_at(int workspace_fd, MissingStateFolder missing) {
  auto folder = open_folder_at(workspace_fd, kStateFolder);
  if (!folder && folder.error() == ENOENT && missing == MissingStateFolder::create) {
    // EEXIST means something appeared at the name since the first open. That is no failure yet:
    // the open below decides whether it is a usable folder.
    if (::mkdirat(workspace_fd, kStateFolder, 0700) != 0 && errno != EEXIST) return fail(io_error_from_errno(errno));
    folder = open_folder_at(workspace_fd, kStateFolder);
  }
  if (folder) return std::move(*folder);
  return fail(state_folder_failure(workspace_fd, folder.error()));
}

Result<UniqueFd> open_state_folder(const std::filesystem::path& root, MissingStateFolder missing) {
  auto workspace = open_own_root(root, missing == MissingStateFolder::create);
  if (!workspace) return fail(workspace.error());
  // The workspace descriptor closes on return; the state folder's own descriptor stays valid
  // without it.
  return open_state_folder_at(workspace->get(), missing);
}

Result<std::optional<UniqueFd>> open_state_folder_if_there(const std::filesystem::path& root) {
  UniqueFd workspace(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!workspace) {
    if (errno == ENOENT) return std::optional<UniqueFd>();
    return fail(io_error_from_errno(errno));
  }
  auto folder = open_folder_at(workspace.get(), kStateFolder);
  if (folder) return std::optional<UniqueFd>(std::move(*folder));
  if (folder.error() == ENOENT) return std::optional<UniqueFd>();
  return fail(state_folder_failure(workspace.get(), folder.error()));
}

}  // namespace varnex::session
