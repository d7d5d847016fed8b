/*
 * Stores and loads the per-task files of the state folder, and turns a task id into its parsed
 * record plus a checked project folder. Readers and writers alike get the state folder as an open
 * descriptor from open_task_state_folder and name files relative to it, so a folder swapped at
 * that path afterwards does not redirect them. Loading climbs from read_task_state_file through
 * read_task_record and find_task_project to require_task_project. Absence travels up as an empty
 * optional, apart from errors, until require_task_project turns it into NotFound.
 */
#include "task/folders/task_project.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "files/atomic_file.hpp"
#include "files/file_kind.hpp"
#include "files/file_read.hpp"
#include "files/file_tree.hpp"
#include "files/folder_listing.hpp"

namespace varnex::task::folders {

Result<std::optional<UniqueFd>> open_task_state_folder(const EngDirs& dirs, bool make) {
  auto state_dir = dirs.state_dir();
  if (!state_dir) return fail(state_dir.error());
  return open_task_state_folder(*state_dir, make);
}

// Splits the path into its parent, opened by path, and its last name, opened relative to that
// descriptor: /data/eng gives /data and eng. A relative path of one name has an empty parent, for
// which the current directory stands in.
Result<std::optional<UniqueFd>> open_task_state_folder(const std::filesystem::path& state_dir, bool make) {
  const std::filesystem::path parent = state_dir.parent_path();
  if (make) {
    // The data folder is the root, made by its path; the state folder is one
    // name below it, made and opened from it.
    if (auto made = make_folders(parent.empty() ? "." : parent); !made) return fail(made.error());
  }
  const UniqueFd data(::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!data) {
    if (errno == ENOENT) return std::optional<UniqueFd>();
    return fail(AppError::io(std::strerror(errno)));
  }
  const std::string name = state_dir.filename().string();
  // EEXIST is accepted because the folder may be there from an earlier call or just made by
  // another process. It does not tell the file type, so the open below decides whether the name is
  // a folder.
  if (make && ::mkdirat(data.get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail(AppError::io(std::strerror(errno)));
  }
  auto folder = open_folder_at(data.get(), name.c_str());
  if (folder) return std::optional<UniqueFd>(std::move(*folder));
  if (folder.error() == ENOENT) return std::optional<UniqueFd>();
  struct stat own {};
  // Something other than a folder may hold the name. This lookup does not follow a link, so the
  // text describes the link itself, not its target. If the name has vanished meanwhile, the lookup
  // fails and the errno text at the end is used.
  if ((folder.error() == ELOOP || folder.error() == ENOTDIR) &&
      ::fstatat(data.get(), name.c_str(), &own, AT_SYMLINK_NOFOLLOW) == 0) {
    return fail(AppError::io(fmt::format("{} is {}, not a folder", name, file_kind_text(own.st_mode))));
  }
  if (folder.error() == EACCES || folder.error() == EPERM) return fail(folder_read_failure(name, folder.error()));
  return fail(AppError::io(std::strerror(folder.error())));
}

Result<UniqueFd> make_task_state_folder(const EngDirs& dirs) {
  auto state_dir = dirs.state_dir();
  if (!state_dir) return fail(state_dir.error());
  return make_task_state_folder(*state_dir);
}

Result<UniqueFd> make_task_state_folder(const std::filesystem::path& state_dir) {
  auto folder = open_task_state_folder(state_dir, true);
  if (!folder) return fail(folder.error());
  // Made just now, and gone again before it was opened.
  if (!*folder) return fail(AppError::io(std::strerror(ENOENT)));
  return std::move(**folder);
}

Result<void> write_task_state_file(const EngDirs& dirs, std::string_view attempt_id, std::string_view ext,
                                   std::string_view bytes) {
  // Asked for first, so an unset state folder fails before anything is made. The write takes just
  // the file name from this path; the folder comes from the descriptor.
  auto path = dirs.state_file_path(attempt_id, ext);
  if (!path) return fail(path.error());
  auto folder = make_task_state_folder(dirs);
  if (!folder) return fail(folder.error());
  auto written = write_file_atomic_in(folder->get(), path->filename().c_str(), bytes);
  // A folder its user may not write (its mode, a disk mounted read-only)
  // is named, with what to do.
  if (!written && ::faccessat(folder->get(), ".", W_OK, AT_EACCESS) != 0 &&
      (errno == EACCES || errno == EPERM || errno == EROFS)) {
    // Reached after a failed write when the effective user has no write access to the folder. A
    // write that failed for another reason, such as a full disk, keeps its own error through the
    // return below.
    return fail(AppError::io(fmt::format("Varnex's task records folder {} cannot be written: {}; make it writable "
                                         "again, then try again",
                                         path->parent_path().string(), written.error().text())));
  }
  return written;
}

Result<std::optional<std::string>> read_task_state_file(const EngDirs& dirs, std::string_view attempt_id,
                                                        std::string_view ext) {
  auto path = dirs.state_file_path(attempt_id, ext);
  if (!path) return fail(path.error());
  auto folder = open_task_state_folder(dirs);
  if (!folder) return fail(folder.error());
  // The folder was opened without `make`, so a read creates nothing; a missing folder and a
  // missing file give the same empty result.
  if (!*folder) return std::optional<std::string>();
  const std::string name = path->filename().string();
  // The record itself is not followed either: a link in its place is named.
  auto read = read_bounded_regular_file_at((*folder)->get(), name.c_str(), kStateFileMaxBytes, true);
  if (!read) {
    const BoundedReadFailure& failure = read.error();
    if (failure.reason == BoundedReadFailure::System && failure.error == ENOENT) return std::optional<std::string>();
    if (failure.reason == BoundedReadFailure::System && failure.error == ELOOP) {
      return fail(AppError::io(not_a_regular_file(name, S_IFLNK)));
    }
    if (failure.reason == BoundedReadFailure::System && (failure.error == EACCES || failure.error == EPERM)) {
      return fail(folder_read_failure(name, failure.error));
    }
    if (failure.reason == BoundedReadFailure::System) return fail(AppError::io(std::strerror(failure.error)));
    if (S_ISDIR(failure.mode)) {
      return fail(AppError::io(fmt::format("{} is a folder, not a record of the task; move it out of Varnex's task "
                                           "records folder {}, then try again",
                                           name, path->parent_path().string())));
    }
    return fail(AppError::io(not_a_regular_file(name, failure.mode)));
  }
  if (read->bytes.size() > kStateFileMaxBytes) {
    return fail(AppError::io(fmt::format("{} is larger than {} bytes", name, kStateFileMaxBytes)));
  }
  return std::optional<std::string>(std::move(read->bytes));
}

Result<std::optional<records::EngLocalState>> read_task_record(const EngDirs& dirs, std::string_view attempt_id) {
  auto bytes = read_task_state_file(dirs, attempt_id, "json");
  if (!bytes) return fail(bytes.error());
  if (!*bytes) return std::optional<records::EngLocalState>();
  auto record = json::read_json<records::EngLocalState>(std::string_view(**bytes));
  // Bytes that do not parse count as no record, so require_task_project answers NotFound for them
  // too.
  if (!record) return std::optional<records::EngLocalState>();
  return std::optional<records::EngLocalState>(std::move(*record));
}

// The stored projectDir is a claim to compare: id 12345678-abcd with starter root app must give
// {root}/engineering-12345678/app, and that computed path is what comes back.
Result<std::filesystem::path> recorded_project_dir(const EngDirs& dirs, std::string_view attempt_id,
                                                   const records::EngLocalState& local) {
  return dirs.resolve_project_dir(attempt_id, local.projectDir, local.starterRoot);
}

Result<std::optional<TaskProject>> find_task_project(const EngDirs& dirs, std::string_view attempt_id,
                                                     FolderCheckedAgainst against) {
  auto record = read_task_record(dirs, attempt_id);
  if (!record) return fail(record.error());
  if (!*record) return std::optional<TaskProject>();
  // checked_id may be a view into the record, so the folder check has to run before the record is
  // moved into the result. With asked_id, a record stored under another task's id fails the check
  // unless both ids share their first eight characters, the part the folder name uses.
  const std::string_view checked_id = against == FolderCheckedAgainst::record_id ? (*record)->attemptId : attempt_id;
  auto folder = recorded_project_dir(dirs, checked_id, **record);
  if (!folder) return fail(folder.error());
  return std::optional<TaskProject>(TaskProject{std::move(**record), std::move(*folder)});
}

Result<TaskProject> require_task_project(const EngDirs& dirs, std::string_view attempt_id, std::string_view no_record,
                                         FolderCheckedAgainst against) {
  auto project = find_task_project(dirs, attempt_id, against);
  if (!project) return fail(project.error());
  if (!*project) return fail(AppError::not_found(std::string(no_record)));
  return std::move(**project);
}

// With the error_code form, a missing path or a failed lookup gives false instead of an exception.
bool folder_is_there(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

}  // namespace varnex::task::folders
