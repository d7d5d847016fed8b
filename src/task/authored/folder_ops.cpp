/*
 * Carries out the single disk steps from which a task's project folder is built: open, look, clear
 * away, create, fill and rename. After the task folder is opened, the steps work by name from open
 * descriptors, so a later change to the path above cannot redirect them. Steps with a FolderStep
 * first ask an optional hook that can refuse, then announce the name to a second hook, and only
 * then touch the disk.
 */
#include "task/authored/detail/folder_ops.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/tree_remove.hpp"
#include "files/tree_write.hpp"

namespace varnex::task::authored::detail {
namespace {

// With no hook set the step goes ahead. A failure from the hook is returned before the disk is
// touched, as if the step itself had failed.
Result<void> ask_seam(const AuthoredState& state, FolderStep step) {
  if (state.before_folder_step) return state.before_folder_step(step);
  return {};
}

void before(const AuthoredState& state, const std::string& relative) {
  if (state.before_step) state.before_step(relative);
}

}  // namespace

Result<UniqueFd> open_task_folder(const AuthoredState& state, const std::filesystem::path& task_folder) {
  before(state, "");
  return make_and_open_folder(task_folder);
}

// Looks at the name itself, so a link to nowhere still counts as something.
bool something_at(int task_fd, const std::string& name) {
  struct stat st {};
  return ::fstatat(task_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

Result<void> remove_tree(const AuthoredState& state, FolderStep step, int task_fd, const std::string& name) {
  if (auto asked = ask_seam(state, step); !asked) return asked;
  before(state, name);
  // A link goes as a link; nothing is entered but through open folders.
  return remove_tree_at(task_fd, name.c_str());
}

Result<void> remove_empty_folder(const AuthoredState& state, FolderStep step, int task_fd, const std::string& name) {
  if (auto asked = ask_seam(state, step); !asked) return asked;
  before(state, name);
  // With AT_REMOVEDIR the system removes only an empty directory. A file that appeared after the
  // caller's emptiness check makes this fail and is kept.
  if (::unlinkat(task_fd, name.c_str(), AT_REMOVEDIR) != 0) return fail(io_error_from_errno(errno));
  return {};
}

Result<UniqueFd> make_working_folder(const AuthoredState& state, int task_fd, const std::string& name) {
  before(state, name);
  return make_folder_at(task_fd, name.c_str(), true);
}

Result<void> write_authored_starter_files(const AuthoredState& state, const std::vector<AuthoredFile>& files,
                                          int folder_fd, const std::string& name) {
  if (auto asked = ask_seam(state, FolderStep::write_files); !asked) return asked;
  std::vector<NewFile> listed;
  listed.reserve(files.size());
  for (const auto& file : files) listed.push_back({file.path, file.content, 0644});
  // The name serves the hook alone, while the writing goes through folder_fd: src/a.c in
  // .project.partial is announced as .project.partial/src/a.c.
  const TreeWriteHook named = [&](const std::string& relative) { before(state, name + "/" + relative); };
  return write_new_files_below(folder_fd, listed, named);
}

Result<void> rename_folder(const AuthoredState& state, FolderStep step, int task_fd, const std::string& from,
                           const std::string& to) {
  if (auto asked = ask_seam(state, step); !asked) return asked;
  before(state, to);
  // Both names are in the same open folder, so the finished tree appears under its final name in
  // one step, never half filled.
  if (::renameat(task_fd, from.c_str(), task_fd, to.c_str()) != 0) return fail(io_error_from_errno(errno));
  return {};
}

}  // namespace varnex::task::authored::detail
