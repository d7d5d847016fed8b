#include "session/session_files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "session/file_io.hpp"
#include "session/state_folder.hpp"
#include "files/atomic_file.hpp"
#include "files/file_identity.hpp"
#include "files/fresh_file.hpp"
#include "util/time.hpp"

namespace varnex::session {
namespace fs = std::filesystem;

namespace {

constexpr const char* kLockName = "lock";
constexpr const char* kRecordName = "session.json";
constexpr const char* kPointerName = "active.json";

}  // namespace

// The session locks a SessionState holds, each an open file description
// with a kernel lock the kernel keeps for as long as the description is open
// and drops when the process ends, however it ends; no process id, program
// file or clock is consulted. The lock is on three things: the workspace
// folder (flock, on a description of the folder), which stays where it is
// when its state folder is moved away and a copy put back (a backup
// restore); the state folder itself (flock), which no sync tool, backup
// restore or link can put another file in place of while its holder runs;
// and the lock file (an open file description lock), which is what a client
// from before the folders' locks holds. Close-on-exec, so a child the client
// starts never inherits one.
struct HeldLocks {
  std::mutex mutex;
  std::vector<UniqueFd> fds;
  std::vector<UniqueFd> folders;

  // The held description of the file or folder `st` describes, or -1.
  static int find_in(const std::vector<UniqueFd>& list, const struct stat& st) {
    for (const auto& fd : list) {
      if (same_file(fd.get(), st)) return fd.get();
    }
    return -1;
  }
  int find(const struct stat& st) const { return find_in(fds, st); }
  int find_folder(const struct stat& st) const { return find_in(folders, st); }
  static void drop_from(std::vector<UniqueFd>& list, const struct stat& st) {
    std::erase_if(list, [&](const UniqueFd& fd) { return same_file(fd.get(), st); });
  }
  void drop(const struct stat& st) { drop_from(fds, st); }
  void drop_folder(const struct stat& st) { drop_from(folders, st); }

 private:
  static bool same_file(int fd, const struct stat& st) {
    struct stat own {};
    return ::fstat(fd, &own) == 0 && own.st_dev == st.st_dev && own.st_ino == st.st_ino;
  }
};

namespace {

struct flock whole_file(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return lock;
}

// Takes the lock without waiting: false when another description holds it.
Result<bool> try_lock(int fd) {
  struct flock lock = whole_file(F_WRLCK);
  while (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    if (errno == EAGAIN || errno == EACCES) return false;
    if (errno != EINTR) return fail(io_error_from_errno(errno));
  }
  return true;
}

// Whether a description other than `fd`'s holds the lock.
bool locked_elsewhere(int fd) {
  struct flock lock = whole_file(F_WRLCK);
  return ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

// A description of the open folder of its own: a lock on it is its own
// too, apart from the caller's.
UniqueFd reopen_folder(int folder_fd) {
  return UniqueFd(::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Whether another description holds the folder's lock. Only a holder's
// exclusive lock stops the shared one tried here, which goes again at once.
bool folder_locked_elsewhere(int folder_fd) {
  const UniqueFd probe = reopen_folder(folder_fd);
  if (!probe) return false;
  int done;
  while ((done = ::flock(probe.get(), LOCK_SH | LOCK_NB)) != 0 && errno == EINTR) {
  }
  return done != 0 && errno == EWOULDBLOCK;
}

enum class FolderLock { taken, held_elsewhere, not_kept };

// Takes the folder's lock on `fd` without waiting. A test of another client
// (folder_locked_elsewhere) holds a shared lock for a moment; only an
// exclusive one, which stops a shared one too, is another client's. A file
// system that keeps no such lock on a folder leaves the lock file's alone.
FolderLock lock_folder(int fd) {
  constexpr int kRounds = 100;
  for (int round = 0; round < kRounds; ++round) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return FolderLock::taken;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return FolderLock::not_kept;
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      return errno == EWOULDBLOCK ? FolderLock::held_elsewhere : FolderLock::not_kept;
    }
    (void)::flock(fd, LOCK_UN);
  }
  return FolderLock::held_elsewhere;
}

std::optional<LockFile> parse_lock(std::string_view text) {
  auto lock = json::read_json<LockFile>(text);
  if (!lock) return std::nullopt;
  return std::move(*lock);
}

// What a lock held elsewhere says of its holder. Its holder writes it just
// after taking the lock; read in that moment it says nothing, and the
// session is refused all the same.
LockFile holder_of(int fd) {
  std::string text(4096, '\0');
  const ssize_t n = ::pread(fd, text.data(), text.size(), 0);
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return parse_lock(text).value_or(LockFile{});
}

Result<void> fill_lock(int fd, std::string_view content) {
  if (::ftruncate(fd, 0) != 0) return fail(io_error_from_errno(errno));
  if (::lseek(fd, 0, SEEK_SET) != 0) return fail(io_error_from_errno(errno));
  return write_all_to_fd(fd, content);
}

// A new lock file of this process, written and locked before its name
// appears (an unnamed file linked in), so nobody ever sees it unlocked or
// empty. None when the name was taken meanwhile; where the file system has
// no unnamed files, it is created under its name and locked at once.
Result<std::optional<UniqueFd>> create_lock(int folder_fd, std::string_view content) {
  UniqueFd fd(::openat(folder_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (fd) {
    if (auto filled = write_all_to_fd(fd.get(), content); !filled) return fail(filled.error());
    auto locked = try_lock(fd.get());
    if (!locked) return fail(locked.error());
    const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
    if (::linkat(AT_FDCWD, self.c_str(), folder_fd, kLockName, AT_SYMLINK_FOLLOW) == 0) {
      return std::optional<UniqueFd>(std::move(fd));
    }
    if (errno == EEXIST) return std::optional<UniqueFd>();
  }
  fd.reset(::openat(folder_fd, kLockName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) {
    if (errno == EEXIST) return std::optional<UniqueFd>();
    return fail(io_error_from_errno(errno));
  }
  auto locked = try_lock(fd.get());
  if (!locked) return fail(locked.error());
  if (!*locked) return std::optional<UniqueFd>();
  if (auto filled = fill_lock(fd.get(), content); !filled) return fail(filled.error());
  return std::optional<UniqueFd>(std::move(fd));
}

Result<void> unlink_lock(int folder_fd) {
  if (::unlinkat(folder_fd, kLockName, 0) != 0 && errno != ENOENT) return fail(io_error_from_errno(errno));
  return {};
}

}  // namespace

Result<fs::path> lock_file_path(const SessionState& state, std::string_view session_id) {
  auto folder = state.workspace_folder_for(session_id);
  if (!folder) return fail(folder.error());
  return *folder / kStateFolder / kLockName;
}

std::optional<LockFile> read_lock_file_at(int state_fd) {
  auto text = read_state_file(state_fd, kLockName);
  if (!text) return std::nullopt;
  return parse_lock(*text);
}

HeldLocks& SessionState::held_locks() const {
  std::call_once(held_locks_made_, [this] { held_locks_ = std::make_shared<HeldLocks>(); });
  return *held_locks_;
}

namespace {

// held_lock_at with the held locks' mutex held, for the state folder
// `state_fd` of the workspace `workspace_fd`. The folders' locks hold
// whatever now has the lock file's name (a link, a FIFO, a copy put back by
// a restore), and the workspace's whatever now has the state folder's; what
// that name says of its holder is read when it is a file.
std::optional<LockFile> held_elsewhere(const HeldLocks& held, int workspace_fd, int state_fd) {
  for (const int folder_fd : {workspace_fd, state_fd}) {
    struct stat folder {};
    if (::fstat(folder_fd, &folder) == 0 && held.find_folder(folder) < 0 && folder_locked_elsewhere(folder_fd)) {
      return read_lock_file_at(state_fd).value_or(LockFile{});
    }
  }
  const UniqueFd fd(::openat(state_fd, kLockName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (held.find(st) >= 0 || !locked_elsewhere(fd.get())) return std::nullopt;
  return holder_of(fd.get());
}

// The folder that holds the open state folder.
UniqueFd workspace_of(int state_fd) {
  return UniqueFd(::openat(state_fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// A folder's lock taken for this state (`held`) unless it holds it already:
// the description to keep once the session is ours (none when the folder's
// lock is ours already or its file system keeps none), or SessionLocked
// with what the lock file at `state_fd` tells of the holder.
Result<UniqueFd> take_folder_lock(const HeldLocks& held, int folder_fd, int state_fd) {
  struct stat st {};
  if (::fstat(folder_fd, &st) != 0) return fail(io_error_from_errno(errno));
  if (held.find_folder(st) >= 0) return UniqueFd();
  UniqueFd own = reopen_folder(folder_fd);
  if (!own) return fail(io_error_from_errno(errno));
  switch (lock_folder(own.get())) {
    case FolderLock::taken: return own;
    case FolderLock::held_elsewhere:
      return fail(AppError::session_locked(read_lock_file_at(state_fd).value_or(LockFile{}).pid));
    case FolderLock::not_kept: break;
  }
  return UniqueFd();
}

}  // namespace

std::optional<LockFile> held_lock_at(const SessionState& state, int state_fd) {
  auto& held = state.held_locks();
  std::lock_guard guard(held.mutex);
  const UniqueFd workspace = workspace_of(state_fd);
  return held_elsewhere(held, workspace ? workspace.get() : state_fd, state_fd);
}

Result<void> write_lock_file(const SessionState& state, std::string_view session_id) {
  auto folder = state.workspace_folder_for(session_id);
  if (!folder) return fail(folder.error());
  auto workspace = open_own_root(*folder, true);
  if (!workspace) return fail(workspace.error());
  auto varnex = open_state_folder_at(workspace->get(), MissingStateFolder::create);
  if (!varnex) return fail(varnex.error());
  const int state_fd = varnex->get();
  const std::string content = json::to_json_text(
      LockFile{static_cast<std::uint32_t>(::getpid()), rfc3339(state.clock()), std::string(kAppVersion)});

  auto& held = state.held_locks();
  std::lock_guard guard(held.mutex);
  // The folders first, the workspace before its state folder: while another
  // client holds either, nothing that has the lock file's name is looked
  // at, let alone cleared. Ours are kept once the file is ours too.
  auto workspace_lock = take_folder_lock(held, workspace->get(), state_fd);
  if (!workspace_lock) return fail(workspace_lock.error());
  auto folder_lock = take_folder_lock(held, state_fd, state_fd);
  if (!folder_lock) return fail(folder_lock.error());
  const auto keep = [&](UniqueFd file) {
    if (file) held.fds.push_back(std::move(file));
    for (auto* lock : {&*workspace_lock, &*folder_lock}) {
      if (*lock) held.folders.push_back(std::move(*lock));
    }
  };
  // Each round finds the lock taken, takes it, or clears one entry that is
  // no lock of a live client; past this many, something keeps planting it.
  constexpr int kRounds = 100;
  for (int round = 0; round < kRounds; ++round) {
    UniqueFd fd(::openat(state_fd, kLockName, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
      if (errno == EINTR) continue;
      if (errno == ENOENT) {
        auto made = create_lock(state_fd, content);
        if (!made) return fail(made.error());
        if (*made) {
          keep(std::move(**made));
          return {};
        }
        continue;
      }
      // A link (never followed) or an entry this user may not open: no
      // client's lock, which is always its own regular file.
      if (errno == ELOOP || errno == EACCES || errno == EPERM || errno == ENXIO) {
        if (auto cleared = unlink_lock(state_fd); !cleared) return cleared;
        continue;
      }
      return fail(io_error_from_errno(errno));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail(io_error_from_errno(errno));
    if (!S_ISREG(st.st_mode)) {
      if (auto cleared = unlink_lock(state_fd); !cleared) return cleared;
      continue;
    }
    // Ours already (a second start, a resume after a start): written anew.
    if (const int own = held.find(st); own >= 0) {
      if (auto filled = fill_lock(own, content); !filled) return filled;
      keep(UniqueFd());
      return {};
    }
    auto locked = try_lock(fd.get());
    if (!locked) return fail(locked.error());
    if (!*locked) return fail(AppError::session_locked(holder_of(fd.get()).pid));
    // Removed or replaced since it was opened: that file is no lock now.
    if (!entry_is_open_file(state_fd, kLockName, fd.get())) continue;
    // A lock left by an ended run is written in place; a file with other
    // names or of another owner is nobody's lock, and writing it would write
    // through to them: it goes as an entry.
    if (st.st_nlink != 1 || st.st_uid != ::geteuid()) {
      if (auto cleared = unlink_lock(state_fd); !cleared) return cleared;
      continue;
    }
    if (auto filled = fill_lock(fd.get(), content); !filled) return filled;
    keep(std::move(fd));
    return {};
  }
  return fail(io_error_from_errno(EEXIST));
}

void remove_lock_file(const SessionState& state, std::string_view session_id) {
  auto folder = state.workspace_folder_for(session_id);
  if (!folder) return;
  auto workspace = open_own_root(*folder, false);
  if (!workspace) return;
  auto varnex = open_state_folder_at(workspace->get());
  if (!varnex) return;
  auto& held = state.held_locks();
  std::lock_guard guard(held.mutex);
  // Another client's live lock stays: it has that session open.
  if (held_elsewhere(held, workspace->get(), varnex->get())) return;
  // The name goes before the lock is let go, so nobody takes a lock on a
  // file that is about to be removed; the folders' locks go last.
  struct stat st {};
  if (::fstatat(varnex->get(), kLockName, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    (void)unlink_lock(varnex->get());
    held.drop(st);
  }
  for (const int folder_fd : {varnex->get(), workspace->get()}) {
    if (struct stat folder_st {}; ::fstat(folder_fd, &folder_st) == 0) held.drop_folder(folder_st);
  }
}

void remove_active_pointer(const SessionState& state) {
  auto root = state.sessions_root();
  if (!root) return;
  auto sessions = open_own_root(*root, false);
  if (!sessions) return;
  (void)::unlinkat(sessions->get(), kPointerName, 0);
}

SessionRecord make_session_record(const SessionRecordFields& f, std::optional<std::string> owner,
                                  std::string saved_at) {
  SessionRecord r;
  static_cast<SessionDetails&>(r) = f;
  r.owner_id = std::move(owner);
  r.platform_session_id = f.platform_session_id.value_or("");
  r.status = std::string(status_name(f.status));
  r.saved_at = std::move(saved_at);
  return r;
}

Result<void> persist_session(SessionState& state) {
  auto fields = state.build_session_record();
  if (!fields || !fields->platform_session_id) return {};
  auto record = make_session_record(*fields, state.current_user_id(), rfc3339(state.clock()));
  auto folder = state.workspace_folder_for(record.platform_session_id);
  if (!folder) return {};
  // Writers of one record share its temporary file: one at a time.
  std::lock_guard lock(state.record_writes());
  auto varnex = open_state_folder(*folder, MissingStateFolder::create);
  if (!varnex) return fail(varnex.error());
  if (auto written = write_file_atomic_in(varnex->get(), kRecordName, json::to_indented_json_text(record)); !written) {
    return fail(state_folder_write_failure(*folder / kStateFolder, varnex->get(), std::move(written.error())));
  }
  auto root = state.sessions_root();
  if (!root) return {};
  auto sessions = open_own_root(*root, true);
  if (!sessions) return fail(sessions.error());
  return write_in_place_at(sessions->get(), kPointerName, json::to_json_text(ActivePointer{record.platform_session_id}));
}

Result<void> store_server_revision(SessionState& state, std::uint64_t revision) {
  state.set_server_revision(revision);
  return persist_session(state);
}

}  // namespace varnex::session
