#include "files/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "files/file_exchange.hpp"
#include "files/file_identity.hpp"
#include "files/fresh_file.hpp"
#include "files/stale_temp_file.hpp"
#include "files/temp_name.hpp"
#include "files/unique_fd.hpp"

namespace varnex {
namespace {

namespace fs = std::filesystem;

// The folder a target or temporary lives in, taken as it is: the place
// where a state folder's root is reached by its path.
Result<UniqueFd> open_folder_of(const fs::path& folder) {
  UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return fail(io_error_from_errno(errno));
  return fd;
}

// Each round clears one entry from a name of the writer's own (a lock's, a
// temporary's); past this many something keeps planting them.
constexpr int kNameRounds = 8;

struct flock whole_file_write_lock() {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return lock;
}

// An empty folder at a name of the writer's own is removed (the name is the
// writer's); one with anything in it is refused by name, never entered.
Result<void> clear_folder_at(int dir_fd, const char* name, std::string_view kept_there) {
  if (::unlinkat(dir_fd, name, AT_REMOVEDIR) == 0 || errno == ENOENT) return {};
  if (errno == ENOTEMPTY || errno == EEXIST) {
    return fail(AppError::io(fmt::format(
        "{} is a folder with something in it, where the client keeps {}; move it away and try again", name,
        kept_there)));
  }
  return fail(io_error_from_errno(errno));
}

// The lock the writers of one target share: an open file description lock
// on the stable name "{name}.lock" beside the temporaries, so two threads of
// one process wait for each other as two processes do. The file is the
// lock's only while it is a regular file of one link at that name: anything
// else there (a link, a FIFO, a leftover's second name) goes as an entry.
// Its holder removes it before letting go, and a writer that locked a file
// no longer at the name starts over, so the name always leads to the lock
// being held.
class WriterLock {
 public:
  static Result<WriterLock> take(int dir_fd, std::string name, const AtomicWriteOptions& options);
  WriterLock(WriterLock&&) noexcept = default;
  WriterLock& operator=(WriterLock&&) = delete;
  ~WriterLock() {
    if (fd_ && entry_is_open_file(dir_fd_, name_.c_str(), fd_.get())) (void)::unlinkat(dir_fd_, name_.c_str(), 0);
  }

 private:
  WriterLock(int dir_fd, std::string name, UniqueFd fd) : dir_fd_(dir_fd), name_(std::move(name)), fd_(std::move(fd)) {}
  int dir_fd_;
  std::string name_;
  UniqueFd fd_;
};

Result<WriterLock> WriterLock::take(int dir_fd, std::string name, const AtomicWriteOptions& options) {
  // One bound for the whole wait, however often the lock's file changes
  // hands: a writer stopped mid-save (a process suspended or hung) must not
  // hold every later save, nor the thread that makes it.
  const auto bound = options.lock_wait;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  auto pause = std::chrono::milliseconds(1);
  bool waiting = false;
  int planted = 0;
  for (;;) {
    // Opened for writing only to take the write lock; never written.
    UniqueFd fd(::openat(dir_fd, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                         0600));
    struct stat st {};
    if (!fd) {
      if (errno == EINTR) continue;
      if (errno == EISDIR) {
        if (auto cleared = clear_folder_at(dir_fd, name.c_str(), "a save's lock"); !cleared) return fail(cleared.error());
      } else if (errno == ELOOP || errno == ENXIO || errno == EACCES || errno == EPERM) {
        // A link, a socket, or a file that is not this user's to open. With
        // nothing at the name, the folder itself refuses the lock's file.
        const int open_errno = errno;
        if (::unlinkat(dir_fd, name.c_str(), 0) != 0) return fail(io_error_from_errno(errno == ENOENT ? open_errno : errno));
      } else {
        return fail(io_error_from_errno(errno));
      }
      if (++planted == kNameRounds) return fail(io_error_from_errno(EEXIST));
      continue;
    }
    if (::fstat(fd.get(), &st) != 0) return fail(io_error_from_errno(errno));
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1) {
      if (entry_is_open_file(dir_fd, name.c_str(), fd.get())) (void)::unlinkat(dir_fd, name.c_str(), 0);
      if (++planted == kNameRounds) return fail(io_error_from_errno(EEXIST));
      continue;
    }
    struct flock lock = whole_file_write_lock();
    if (::fcntl(fd.get(), F_OFD_SETLK, &lock) == 0) {
      if (entry_is_open_file(dir_fd, name.c_str(), fd.get())) return WriterLock(dir_fd, std::move(name), std::move(fd));
      continue;  // its holder removed it meanwhile: the next holder's is another
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EACCES) return fail(io_error_from_errno(errno));
    // A bound of zero tries once: no wait.
    if (!waiting && bound.count() > 0 && options.on_lock_wait) options.on_lock_wait();
    waiting = true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      return fail(AppError::io(fmt::format(
          "another save holds {} and has not finished within {} ms; nothing was saved, try again", name,
          bound.count())));
    }
    std::this_thread::sleep_for(std::min(pause, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now)));
    pause = std::min(pause * 2, std::chrono::milliseconds(5));
  }
}

// The temporary: a new file of this writer's own under a new, unguessable
// name (files/temp_name.hpp), write-locked from its creation so a clean-up
// tells it from a leftover, and readable, so its bytes can be copied back.
struct OwnTemp {
  std::string name;
  UniqueFd fd;
};

Result<OwnTemp> make_own_temp(int dir_fd, const char* target, mode_t mode) {
  for (int round = 0;; ++round) {
    if (round == kNameRounds) return fail(io_error_from_errno(EEXIST));
    OwnTemp temp{new_temp_name(target), UniqueFd()};
    temp.fd.reset(::openat(dir_fd, temp.name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!temp.fd) {
      if (errno == EEXIST || errno == EINTR) continue;
      return fail(io_error_from_errno(errno));
    }
    struct flock lock = whole_file_write_lock();
    // Taken by a clean-up in the moment before its lock: it is gone, and
    // another name is made.
    if (::fcntl(temp.fd.get(), F_OFD_SETLK, &lock) == 0 && entry_is_open_file(dir_fd, temp.name.c_str(), temp.fd.get())) {
      return temp;
    }
  }
}

// Puts the filled temporary, still open as `fd`, at the target and keeps
// it (files/file_exchange.hpp). Open until then: a file closed and unlinked
// could hand its inode number to whatever took its name. Refused, the
// target holds what it held.
Result<void> place_own_file(int temp_dir, const char* temp, int dir_fd, const char* name, int fd,
                            const AtomicWriteOptions& options) {
  written_file_step(options.written_step, temp_dir, temp);
  const FilePlacement site{temp_dir, temp, dir_fd, name, fd};
  auto placed = place_file(site);
  if (placed) {
    drop_replaced_entry(site, *placed);
    return {};
  }
  switch (placed.error().why) {
    case PlaceRefusal::Why::system: return fail(io_error_from_errno(placed.error().error));
    case PlaceRefusal::Why::folder: return fail(io_error_from_errno(EISDIR));
    case PlaceRefusal::Why::not_own: break;
  }
  return fail(AppError::io(fmt::format(
      "{} was not saved: its temporary file was replaced by another entry before it took the name", name)));
}

}  // namespace

Result<void> write_all_to_fd(int fd, std::string_view bytes) {
  if (auto written = write_all_bytes(fd, bytes); !written) return fail(io_error_from_errno(written.error()));
  return {};
}

Result<void> make_folders(const fs::path& folder, mode_t mode) {
  if (folder.empty()) return {};
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return {};
    return fail(io_error_from_errno(ENOTDIR));
  }
  const fs::path parent = folder.parent_path();
  if (parent != folder) {
    if (auto made = make_folders(parent, mode); !made) return made;
  }
  if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST) return fail(io_error_from_errno(errno));
  return {};
}

Result<void> write_file_atomic(const fs::path& target, std::string_view bytes) {
  return write_file_atomic(target, bytes, AtomicWriteOptions{});
}

Result<void> write_file_atomic(const fs::path& target, std::string_view bytes, const AtomicWriteOptions& options) {
  return write_file_atomic_with(target, [bytes](int fd) { return write_all_to_fd(fd, bytes); }, options);
}

Result<void> write_file_atomic_with(const fs::path& target, const AtomicFill& fill, const AtomicWriteOptions& options) {
  const fs::path parent = target.parent_path();
  if (!parent.empty() && options.create_folders) {
    if (auto made = make_folders(parent, options.folder_mode); !made) return made;
  }
  if (options.temp_folder && options.create_folders) {
    if (auto made = make_folders(*options.temp_folder, options.folder_mode); !made) return made;
  }
  auto folder = open_folder_of(parent);
  if (!folder) return fail(folder.error());
  std::optional<UniqueFd> own_temp_folder;
  if (options.temp_folder) {
    auto opened = open_folder_of(*options.temp_folder);
    if (!opened) return fail(opened.error());
    own_temp_folder.emplace(std::move(*opened));
  }
  const int temp_dir = own_temp_folder ? own_temp_folder->get() : folder->get();
  return write_file_atomic_in_with(folder->get(), target.filename().c_str(), fill, options, temp_dir);
}

Result<void> write_file_atomic_in(int dir_fd, const char* name, std::string_view bytes,
                                  const AtomicWriteOptions& options, int temp_dir_fd) {
  return write_file_atomic_in_with(
      dir_fd, name, [bytes](int fd) { return write_all_to_fd(fd, bytes); }, options, temp_dir_fd);
}

Result<void> write_file_atomic_in_with(int dir_fd, const char* name, const AtomicFill& fill,
                                       const AtomicWriteOptions& options, int temp_dir_fd) {
  const int temp_dir = temp_dir_fd >= 0 ? temp_dir_fd : dir_fd;
  // Held from before the first byte until the file is placed, and let go
  // last (declared first).
  auto lock = WriterLock::take(temp_dir, writer_lock_name(name), options);
  if (!lock) return fail(lock.error());
  // Under the lock every temporary of this target is a leftover of a write
  // that was cut off: the writer's own sweep, so none piles up.
  remove_stale_temp_files_of(temp_dir, name);
  auto made = make_own_temp(temp_dir, name, options.create_mode);
  if (!made) return fail(made.error());
  // Closing the file releases its lock, so it stays open past the rename.
  const OwnTemp temp(std::move(*made));
  const int fd = temp.fd.get();

  std::optional<mode_t> mode = options.exact_mode;
  if (options.keep_mode) {
    struct stat old {};
    if (::fstatat(dir_fd, name, &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode)) {
      mode = old.st_mode & 07777;
    }
  }
  // While it is the temporary, the file stays readable and writable by its
  // owner (its bytes may have to be copied back); narrower bits are set once
  // it is the target.
  constexpr mode_t kOwnerReadWrite = S_IRUSR | S_IWUSR;
  // A write that fails before its rename takes its temporary with it, only
  // while the name is its own file: a write cut off by a full disk must not
  // keep the space the next save needs.
  const auto failed = [&](AppError error) -> Result<void> {
    if (entry_is_open_file(temp_dir, temp.name.c_str(), fd)) ::unlinkat(temp_dir, temp.name.c_str(), 0);
    return fail(std::move(error));
  };
  if (mode && ::fchmod(fd, *mode | kOwnerReadWrite) != 0) return failed(io_error_from_errno(errno));
  if (auto filled = fill(fd); !filled) return failed(filled.error());
  if (::fsync(fd) != 0) return failed(io_error_from_errno(errno));

  if (auto renamed = place_own_file(temp_dir, temp.name.c_str(), dir_fd, name, fd, options); !renamed) {
    return failed(renamed.error());
  }
  if (mode && (*mode & kOwnerReadWrite) != kOwnerReadWrite && ::fchmod(fd, *mode) != 0) {
    return fail(io_error_from_errno(errno));
  }
  // Makes the rename itself durable. The new content is already in place
  // and visible, so a failure here changes nothing for the caller.
  ::fsync(dir_fd);
  return {};
}

Result<void> write_file_atomic_at(int dir_fd, const char* name, const char* temp_name, std::string_view bytes,
                                  mode_t create_mode, const WrittenFileHook* written_step) {
  UniqueFd fd;
  const auto failed = [&](AppError error) -> Result<void> {
    if (fd && entry_is_open_file(dir_fd, temp_name, fd.get())) ::unlinkat(dir_fd, temp_name, 0);
    return fail(std::move(error));
  };
  if (::unlinkat(dir_fd, temp_name, 0) != 0 && errno != ENOENT) {
    if (errno != EISDIR) return fail(io_error_from_errno(errno));
    if (auto cleared = clear_folder_at(dir_fd, temp_name, "a temporary file"); !cleared) return cleared;
  }
  struct stat old {};
  const bool replaces = ::fstatat(dir_fd, name, &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode);
  const mode_t mode = replaces ? (old.st_mode & 07777) : create_mode;
  // Readable too: its bytes may have to be copied back.
  fd.reset(::openat(dir_fd, temp_name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode | S_IRUSR));
  if (!fd) return fail(io_error_from_errno(errno));
  // The umask narrows the bits of a new file only; a replaced one keeps its own.
  if ((replaces || (mode & S_IRUSR) == 0) && ::fchmod(fd.get(), mode | S_IRUSR) != 0) {
    return failed(io_error_from_errno(errno));
  }
  if (auto written = write_all_to_fd(fd.get(), bytes); !written) return failed(written.error());
  if (::fsync(fd.get()) != 0) return failed(io_error_from_errno(errno));
  if (auto renamed = place_own_file(dir_fd, temp_name, dir_fd, name, fd.get(), {.written_step = written_step});
      !renamed) {
    return failed(renamed.error());
  }
  if ((mode & S_IRUSR) == 0 && ::fchmod(fd.get(), mode) != 0) return fail(io_error_from_errno(errno));
  if (fd.close() != 0) return fail(io_error_from_errno(errno));
  ::fsync(dir_fd);
  return {};
}

}  // namespace varnex
