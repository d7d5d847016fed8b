#include "workspace/workspace_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <expected>
#include <limits>
#include <utility>
#include <vector>

#include "util/atomic_file.hpp"
#include "util/file_read.hpp"
#include "util/tree_write.hpp"
#include "util/uuid.hpp"

namespace varnex::workspace {
namespace fs = std::filesystem;

namespace {

// What the writer's temporaries are called, and what a killed save leaves.
constexpr std::string_view kTempSuffix = ".json.tmp";
constexpr const char* kStateFolder = ".varnex";

// A folder of the way opened from its parent, or the system error of one
// that is not there (ENOENT, ENOTDIR). A link opened with O_NOFOLLOW |
// O_DIRECTORY fails with ELOOP or ENOTDIR, as a file may: the entry's own
// status tells which.
Result<std::expected<UniqueFd, int>> open_way_folder(int parent_fd, const std::string& name, std::string_view way) {
  auto folder = open_folder_at(parent_fd, name.c_str());
  if (folder) {
    if (is_mount_root(folder->get())) return fail(AppError::path_escape());
    return folder;
  }
  const int err = folder.error();
  if (err == ENOENT) return std::expected<UniqueFd, int>(std::unexpected(err));
  if (err != ELOOP && err != ENOTDIR) return fail(io_error_from_errno(err));
  struct stat own {};
  if (::fstatat(parent_fd, name.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0) return fail(io_error_from_errno(errno));
  if (S_ISLNK(own.st_mode)) {
    struct stat followed {};
    if (::fstatat(parent_fd, name.c_str(), &followed, 0) != 0) {
      return fail(AppError::io(std::string(way) + " is a link to a folder that does not exist"));
    }
    if (S_ISDIR(followed.st_mode)) return fail(AppError::path_escape());
  }
  return fail(AppError::io(std::string(way) + " is a file, not a folder"));
}

// The workspace's state folder, made when it is missing; never a link.
Result<UniqueFd> open_state_folder(int workspace_fd) {
  auto state = open_folder_at(workspace_fd, kStateFolder);
  if (!state && state.error() == ENOENT) {
    if (::mkdirat(workspace_fd, kStateFolder, 0700) != 0 && errno != EEXIST) return fail(io_error_from_errno(errno));
    state = open_folder_at(workspace_fd, kStateFolder);
  }
  if (!state) return fail(io_error_from_errno(state.error()));
  return std::move(*state);
}

// Removes the temporary file unless it was renamed.
struct TempFile {
  int folder_fd;
  std::string name;
  UniqueFd fd{};
  bool renamed = false;
  ~TempFile() {
    fd.reset();
    if (!renamed) (void)::unlinkat(folder_fd, name.c_str(), 0);
  }
};

}  // namespace

std::function<void(const fs::path&)> walk_step_hook(const WorkspaceStepHook& before_step) {
  if (!before_step) return {};
  return [&before_step](const fs::path& relative) { before_step(relative.generic_string()); };
}

Result<UniqueFd> open_workspace(const fs::path& root) {
  const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(io_error_from_errno(errno));
  return UniqueFd(fd);
}

Result<WorkspaceTarget> locate_workspace_file(int workspace_fd, std::string_view normal, bool create_folders,
                                              const WorkspaceStepHook& before_step) {
  auto folder = open_folder_at(workspace_fd, ".");
  if (!folder) return fail(io_error_from_errno(folder.error()));
  std::vector<std::string_view> folders;
  std::size_t start = 0;
  for (std::size_t slash = normal.find('/'); slash != std::string_view::npos;
       start = slash + 1, slash = normal.find('/', start)) {
    folders.push_back(normal.substr(start, slash - start));
  }
  auto way = open_folder_way(std::move(*folder), folders, create_folders, before_step, open_way_folder);
  if (!way) return fail(way.error());
  return WorkspaceTarget{std::move(way->folder), std::string(normal.substr(start)), way->missing};
}

Result<std::string> read_workspace_file(int workspace_fd, std::string_view normal, const std::string& shown,
                                        const WorkspaceStepHook& before_step) {
  auto target = locate_workspace_file(workspace_fd, normal, false, before_step);
  if (!target) return fail(target.error());
  if (target->missing != 0) return fail(AppError::not_found(shown));
  if (before_step) before_step(std::string(normal));
  // Opened without blocking, so a FIFO or a device named by the page never
  // stalls the main thread; a link as the file is refused by the open.
  auto read = read_bounded_regular_file_at(target->folder.get(), target->name.c_str(),
                                           std::numeric_limits<std::size_t>::max(), true);
  if (read) return std::move(read->bytes);
  const BoundedReadFailure& why = read.error();
  if (why.reason == BoundedReadFailure::NotRegular) {
    if (S_ISDIR(why.mode)) return fail(AppError::not_found(shown));
    return fail(AppError::io(shown + " is not a regular file"));
  }
  if (why.error == ELOOP) return fail(AppError::path_escape());
  return fail(AppError::not_found(shown));
}

Result<void> write_workspace_file(int workspace_fd, std::string_view normal, std::string_view bytes,
                                  const WorkspaceStepHook& before_step) {
  auto target = locate_workspace_file(workspace_fd, normal, true, before_step);
  if (!target) return fail(target.error());
  const int folder_fd = target->folder.get();
  const char* name = target->name.c_str();
  if (before_step) before_step(std::string(normal));
  mode_t mode = 0600;
  struct stat own {};
  if (::fstatat(folder_fd, name, &own, AT_SYMLINK_NOFOLLOW) == 0) {
    struct stat followed {};
    const bool folder = S_ISDIR(own.st_mode) ||
                        (S_ISLNK(own.st_mode) && ::fstatat(folder_fd, name, &followed, 0) == 0 &&
                         S_ISDIR(followed.st_mode));
    if (folder) return fail(AppError::io(std::string(normal) + " is a folder, not a file"));
    if (S_ISREG(own.st_mode)) mode = own.st_mode & 07777;
  }
  auto state = open_state_folder(workspace_fd);
  if (!state) return fail(state.error());
  // A name of the writer's own, created new: nothing planted in its place
  // is ever written through, and two writers never share one.
  TempFile temp{state->get(), random_uuid_v4() + std::string(kTempSuffix)};
  temp.fd.reset(::openat(temp.folder_fd, temp.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!temp.fd) {
    temp.renamed = true;  // nothing of ours to remove
    return fail(io_error_from_errno(errno));
  }
  if (::fchmod(temp.fd.get(), mode) != 0) return fail(io_error_from_errno(errno));
  if (auto written = write_all_to_fd(temp.fd.get(), bytes); !written) return written;
  if (::fsync(temp.fd.get()) != 0) return fail(io_error_from_errno(errno));
  if (::renameat(temp.folder_fd, temp.name.c_str(), folder_fd, name) != 0) return fail(io_error_from_errno(errno));
  temp.renamed = true;
  if (::fsync(folder_fd) != 0) return fail(io_error_from_errno(errno));
  return {};
}

void remove_leftover_temporaries(const fs::path& root) {
  // `.varnex` is opened from the workspace without following a link, and
  // each leftover removed relative to it: a link there would lead the
  // removal into another folder.
  auto workspace = open_workspace(root);
  if (!workspace) return;
  auto state = open_folder_at(workspace->get(), kStateFolder);
  if (!state) return;
  auto listed = list_folder_entries(state->get());
  if (!listed) return;
  for (const FolderEntry& entry : *listed) {
    if (!entry.name.ends_with(kTempSuffix)) continue;
    struct stat st {};
    if (::fstatat(state->get(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
      (void)::unlinkat(state->get(), entry.name.c_str(), 0);
    }
  }
}

}  // namespace varnex::workspace
