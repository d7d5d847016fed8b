#include "workspace/workspace_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <expected>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "files/atomic_file.hpp"
#include "files/file_exchange.hpp"
#include "files/file_identity.hpp"
#include "files/file_read.hpp"
#include "files/file_tree.hpp"
#include "files/tree_write.hpp"
#include "session/state_folder.hpp"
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
  // Named below the workspace when the candidate may not open it.
  if (err != ELOOP && err != ENOTDIR) return fail(folder_read_failure(way, err));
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

// A folder of the workspace that a save could not write to with `err`: Io
// "{name} could not be written: {the system's text}" when the candidate may
// not (EACCES, EPERM), the system's text alone otherwise.
AppError folder_write_failure(std::string_view name, int err) {
  AppError system = io_error_from_errno(err);
  if (err != EACCES && err != EPERM) return system;
  return AppError::io(std::string(name) + " could not be written: " + system.text());
}

// The writers' lock on a temporary file: taken on the new file at once and
// held as long as the file is open, so a clean-up that finds the name
// locked knows a live save owns it.
Result<void> lock_temporary(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) return fail(io_error_from_errno(errno));
  return {};
}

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

std::uint64_t file_memory_limit() {
  // Read once: the memory of a computer does not change under a session.
  static const std::uint64_t limit = [] {
    struct sysinfo info {};
    if (::sysinfo(&info) != 0) return std::numeric_limits<std::uint64_t>::max() - 1;
    return (static_cast<std::uint64_t>(info.totalram) + info.totalswap) * std::max<std::uint64_t>(info.mem_unit, 1);
  }();
  return limit;
}

std::string larger_than_memory(std::uint64_t bytes) {
  return fmt::format("the file is {} bytes, more than this computer's {} bytes of memory", bytes,
                     file_memory_limit());
}

MemoryRead read_within_memory(int folder_fd, const char* name) {
  const std::uint64_t limit = file_memory_limit();
  MemoryRead out{read_bounded_file_at(folder_fd, name, limit, FinalLink::Refuse)};
  if (out.read.status == BoundedReadStatus::TooLarge) {
    struct stat st {};
    const bool known = ::fstatat(folder_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    out.bytes = known ? static_cast<std::uint64_t>(st.st_size) : limit + 1;
  }
  return out;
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
  auto [read, bytes] = read_within_memory(target->folder.get(), target->name.c_str());
  if (read.status == BoundedReadStatus::Read) return std::move(read.bytes);
  if (read.status == BoundedReadStatus::TooLarge) {
    return fail(AppError::io(fmt::format("cannot read {}: {}", shown, larger_than_memory(bytes))));
  }
  const BoundedReadFailure& why = read.failure;
  if (why.reason == BoundedReadFailure::NotRegular) {
    if (S_ISDIR(why.mode)) return fail(AppError::not_found(shown));
    return fail(AppError::io(shown + " is not a regular file"));
  }
  if (why.error == ELOOP) return fail(AppError::path_escape());
  return fail(AppError::not_found(shown));
}

struct StagedSave::Parts {
  std::string normal;
  UniqueFd folder;  // the target's folder
  std::string name;  // the target's name in it
  UniqueFd state;  // the workspace's `.varnex`, where the temporary is
  std::string temp_name;
  UniqueFd fd;  // the temporary, write-locked while it is open
  bool created = false;
  mode_t mode = 0600;  // the target's bits once in place
  SaveHook hook;
  std::optional<PlacedFile> placed;  // once the file written is at the target
  bool kept = false;
  bool taken_back = false;
  bool old_back = true;  // a refused placement left the target as it was

  FilePlacement site() const { return {state.get(), temp_name.c_str(), folder.get(), name.c_str(), fd.get()}; }
};

namespace {

// A rename into the target's folder that failed with `err`: the folder named
// below the workspace when the candidate may not write to it.
AppError target_folder_failure(const StagedSave::Parts& p, int err) {
  const std::size_t slash = p.normal.rfind('/');
  return folder_write_failure(slash == std::string::npos ? "the workspace folder" : p.normal.substr(0, slash), err);
}

}  // namespace

StagedSave::StagedSave(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
StagedSave::StagedSave(StagedSave&&) noexcept = default;

Result<void> StagedSave::step(SaveStep step) const {
  if (!parts_->hook) return {};
  return parts_->hook(SaveSite{step, parts_->state.get(), parts_->temp_name});
}

Result<StagedSave> StagedSave::stage(int workspace_fd, std::string_view normal, std::string_view bytes,
                                     const WorkspaceStepHook& before_step, const SaveHook& hook) {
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
  auto parts = std::make_unique<Parts>();
  parts->normal = std::string(normal);
  parts->folder = std::move(target->folder);
  parts->name = std::move(target->name);
  parts->state = std::move(*state);
  parts->mode = mode;
  parts->hook = hook;
  // A name of the writer's own, created new: nothing planted in its place
  // is ever written through, and two writers never share one.
  parts->temp_name = random_uuid_v4() + std::string(kTempSuffix);
  parts->fd.reset(::openat(parts->state.get(), parts->temp_name.c_str(),
                           O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!parts->fd) return fail(folder_write_failure(session::kStateFolderShown, errno));
  parts->created = true;
  StagedSave save(std::move(parts));
  Parts& p = *save.parts_;
  if (auto locked = lock_temporary(p.fd.get()); !locked) return fail(locked.error());
  // Its owner may read and write it while it is a temporary; narrower bits
  // are set once it is the target.
  if (::fchmod(p.fd.get(), mode | S_IRUSR | S_IWUSR) != 0) return fail(io_error_from_errno(errno));
  if (auto ok = save.step(SaveStep::write_temp); !ok) return fail(ok.error());
  if (auto written = write_all_to_fd(p.fd.get(), bytes); !written) return fail(written.error());
  if (auto ok = save.step(SaveStep::flush_temp); !ok) return fail(ok.error());
  if (::fsync(p.fd.get()) != 0) return fail(io_error_from_errno(errno));
  return save;
}

Result<void> StagedSave::put_in_place() {
  Parts& p = *parts_;
  if (auto ok = step(SaveStep::rename); !ok) return ok;
  // Exchanged with the file at the target, which so stays whole under the
  // temporary's name until the save is kept or taken back; a free name is
  // taken only while it is free.
  auto placed = place_file(p.site());
  if (!placed) {
    p.old_back = placed.error().old_back;
    switch (placed.error().why) {
      case PlaceRefusal::Why::system: return fail(target_folder_failure(p, placed.error().error));
      case PlaceRefusal::Why::folder:
        return fail(AppError::io(p.normal + " became a folder while it was saved; nothing was saved"));
      case PlaceRefusal::Why::not_own: break;
    }
    return fail(AppError::io(p.normal + " was not saved: its temporary file was replaced before it was put in place"));
  }
  p.placed = std::move(*placed);
  if ((p.mode & (S_IRUSR | S_IWUSR)) != (S_IRUSR | S_IWUSR) && ::fchmod(p.fd.get(), p.mode) != 0) {
    return fail(io_error_from_errno(errno));
  }
  if (auto ok = step(SaveStep::flush_folder); !ok) return ok;
  if (::fsync(p.folder.get()) != 0) return fail(io_error_from_errno(errno));
  return {};
}

void StagedSave::keep() {
  Parts& p = *parts_;
  p.kept = true;
  if (p.placed) drop_replaced_entry(p.site(), *p.placed);
  p.placed.reset();
  p.fd.reset();
}

bool StagedSave::take_back() {
  Parts& p = *parts_;
  if (p.kept || p.taken_back || !p.created) return true;
  p.taken_back = true;
  // The replaced file back at the target (exchanged back, or linked or
  // copied back when something took its place under the temporary's name),
  // or the new one gone from a free name; never anything else left there.
  const bool restored = p.placed ? take_back_placed_file(p.site(), *p.placed) : p.old_back;
  if (entry_is_open_file(p.state.get(), p.temp_name.c_str(), p.fd.get())) {
    (void)::unlinkat(p.state.get(), p.temp_name.c_str(), 0);
  }
  p.placed.reset();
  return restored;
}

StagedSave::~StagedSave() {
  if (parts_) (void)take_back();
}

Result<void> write_workspace_file(int workspace_fd, std::string_view normal, std::string_view bytes,
                                  const WorkspaceStepHook& before_step) {
  auto save = StagedSave::stage(workspace_fd, normal, bytes, before_step);
  if (!save) return fail(save.error());
  if (auto placed = save->put_in_place(); !placed) return placed;
  save->keep();
  return {};
}

}  // namespace varnex::workspace
