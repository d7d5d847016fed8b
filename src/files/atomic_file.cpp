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

// The writers' lock: an open file description lock over the whole file, so
// two threads of one process wait for each other as two processes do. The
// wait is bounded: a writer that stopped mid-save (a process suspended or
// hung) must not hold every later save, nor the thread that makes it.
Result<void> wait_for_lock(int fd, const char* temp_name, const AtomicWriteOptions& options) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  const auto bound = options.lock_wait;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  auto pause = std::chrono::milliseconds(1);
  for (bool waiting = false;;) {
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return {};
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EACCES) return fail(io_error_from_errno(errno));
    // A bound of zero tries once: no wait.
    if (!waiting && bound.count() > 0 && options.on_lock_wait) options.on_lock_wait();
    waiting = true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      return fail(AppError::io(fmt::format(
          "another save holds {} and has not finished within {} ms; nothing was saved, try again", temp_name,
          bound.count())));
    }
    std::this_thread::sleep_for(std::min(pause, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now)));
    pause = std::min(pause * 2, std::chrono::milliseconds(5));
  }
}

Result<void> unlink_entry(int dir_fd, const char* name) {
  if (::unlinkat(dir_fd, name, 0) != 0 && errno != ENOENT) return fail(io_error_from_errno(errno));
  return {};
}

// A folder at the temporary's name is no writer's file: an empty one is
// removed (the name is this writer's own), one with anything in it is
// refused by name, never entered.
Result<void> clear_temp_folder(int dir_fd, const char* name) {
  if (::unlinkat(dir_fd, name, AT_REMOVEDIR) == 0 || errno == ENOENT) return {};
  if (errno == ENOTEMPTY || errno == EEXIST) {
    return fail(AppError::io(fmt::format(
        "{} is a folder with something in it, where the client writes a temporary file; move it away and try again",
        name)));
  }
  return fail(io_error_from_errno(errno));
}

// Clears whatever holds the temporary's name: another writer's file (waited
// for, then found renamed away), a leftover of a killed write, or anything
// planted there. Every removal takes the name only, never what a link leads
// to. A regular file is removed only under its lock, once the name is seen
// to be still that file, so a writer never loses the file it is filling.
Result<void> clear_temp_name(int dir_fd, const char* name, const AtomicWriteOptions& options) {
  // Opened for writing only to take the write lock; never written. Not
  // following a link, not waiting on a FIFO's other end.
  UniqueFd held(::openat(dir_fd, name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st {};
  if (held.get() < 0) {
    if (errno == ENOENT || errno == EINTR) return {};
    if (errno == EISDIR) return clear_temp_folder(dir_fd, name);
    // A link, a socket, or a file that is not this user's to open: no
    // writer's temporary, which is always its writer's own regular file.
    return unlink_entry(dir_fd, name);
  }
  if (::fstat(held.get(), &st) != 0) return fail(io_error_from_errno(errno));
  if (!S_ISREG(st.st_mode)) return unlink_entry(dir_fd, name);
  if (auto locked = wait_for_lock(held.get(), name, options); !locked) return locked;
  if (entry_is_open_file(dir_fd, name, held.get())) return unlink_entry(dir_fd, name);
  return {};
}

// The temporary file as a new file of this writer's own, created where no
// entry of its name is left, and locked. A writer that waited for another's
// file finds it renamed over the target and starts again; one whose new
// file was taken for a leftover before it locked it makes another.
Result<UniqueFd> create_locked_temp(int dir_fd, const char* name, const AtomicWriteOptions& options) {
  // Each round waits for a writer or clears one entry; past this many, no
  // writer is finishing but something keeps planting the name.
  constexpr int kRounds = 10'000;
  for (int round = 0;; ++round) {
    if (round == kRounds) return fail(io_error_from_errno(EEXIST));
    UniqueFd fd(::openat(dir_fd, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, options.create_mode));
    if (fd.get() >= 0) {
      if (auto locked = wait_for_lock(fd.get(), name, options); !locked) return fail(locked.error());
      if (entry_is_open_file(dir_fd, name, fd.get())) return fd;
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EEXIST) return fail(io_error_from_errno(errno));
    if (auto cleared = clear_temp_name(dir_fd, name, options); !cleared) return fail(cleared.error());
  }
}

// Puts the filled temporary, still open as `fd`, at the target: exchanged
// with the file there, checked to be this writer's file (or a newer
// writer's, which replaced it meanwhile), and the replaced file removed.
// Open until then: a file closed and unlinked could hand its inode number to
// whatever took its name. Refused, the target holds what it held.
// The file at the target, write-locked as a temporary is: the exchange puts
// it under the temporary's name, shared by every writer of the target, where
// another writer would otherwise take it for a leftover, clear it and put its
// own temporary there before this one has removed the old file, and this one
// then removed that writer's temporary. A name that is no regular file of
// ours to open is left to the placement's own checks.
Result<UniqueFd> lock_replaced_file(int dir_fd, const char* name, const AtomicWriteOptions& options) {
  UniqueFd held(::openat(dir_fd, name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st {};
  if (!held || ::fstat(held.get(), &st) != 0 || !S_ISREG(st.st_mode)) return UniqueFd();
  if (auto locked = wait_for_lock(held.get(), name, options); !locked) return fail(locked.error());
  return held;
}

Result<void> place_own_file(int temp_dir, const char* temp, int dir_fd, const char* name, int fd,
                            const AtomicWriteOptions& options) {
  written_file_step(options.written_step, temp_dir, temp);
  auto replaced = lock_replaced_file(dir_fd, name, options);
  if (!replaced) return fail(replaced.error());
  const FilePlacement site{temp_dir, temp, dir_fd, name, fd};
  auto placed = place_file(site, {.newer_writer_may_follow = true});
  if (placed) {
    drop_replaced_entry(site, *placed);
    return {};
  }
  switch (placed.error().why) {
    case PlaceRefusal::Why::system: return fail(io_error_from_errno(placed.error().error));
    case PlaceRefusal::Why::folder: return fail(io_error_from_errno(EISDIR));
    case PlaceRefusal::Why::not_own: break;
  }
  // What was planted over the temporary is back under its name: no file of
  // a writer's, it goes as an entry.
  if (!placed.error().replaced_at_temp) (void)::unlinkat(temp_dir, temp, 0);
  return fail(AppError::io(fmt::format(
      "{} was not saved: its temporary file was replaced by another entry before it took the name", name)));
}

}  // namespace

fs::path atomic_temp_path(const fs::path& target) {
  fs::path temp = target;
  temp.replace_extension("json.tmp");
  return temp;
}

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
  const std::string temp = atomic_temp_path(fs::path(name)).native();

  auto locked = create_locked_temp(temp_dir, temp.c_str(), options);
  if (!locked) return fail(locked.error());
  // Closing the file releases the lock, so it stays open past the rename.
  const UniqueFd fd(std::move(*locked));

  std::optional<mode_t> mode = options.exact_mode;
  if (options.keep_mode) {
    struct stat old {};
    if (::fstatat(dir_fd, name, &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode)) {
      mode = old.st_mode & 07777;
    }
  }
  // While it is the temporary, the file stays readable and writable by its
  // owner, so another writer can take its lock and wait instead of taking
  // it for something planted; narrower bits are set once it is the target.
  constexpr mode_t kOwnerReadWrite = S_IRUSR | S_IWUSR;
  // A write that fails before its rename takes its temporary with it, still
  // under its lock and only while the name is its own file: a write cut off
  // by a full disk must not keep the space the next save needs.
  const auto failed = [&](AppError error) -> Result<void> {
    if (entry_is_open_file(temp_dir, temp.c_str(), fd.get())) ::unlinkat(temp_dir, temp.c_str(), 0);
    return fail(std::move(error));
  };
  if (mode && ::fchmod(fd.get(), *mode | kOwnerReadWrite) != 0) return failed(io_error_from_errno(errno));
  if (auto filled = fill(fd.get()); !filled) return failed(filled.error());
  if (::fsync(fd.get()) != 0) return failed(io_error_from_errno(errno));

  if (auto renamed = place_own_file(temp_dir, temp.c_str(), dir_fd, name, fd.get(), options); !renamed) {
    return renamed;
  }
  if (mode && (*mode & kOwnerReadWrite) != kOwnerReadWrite && ::fchmod(fd.get(), *mode) != 0) {
    return fail(io_error_from_errno(errno));
  }
  // Makes the rename itself durable. The new content is already in place
  // and visible, so a failure here changes nothing for the caller.
  ::fsync(dir_fd);
  return {};
}

Result<void> write_file_atomic_at(int dir_fd, const char* name, const char* temp_name, std::string_view bytes,
                                  mode_t create_mode, const WrittenFileHook* written_step) {
  const auto failed = [&](int err) {
    ::unlinkat(dir_fd, temp_name, 0);
    return fail(io_error_from_errno(err));
  };
  if (::unlinkat(dir_fd, temp_name, 0) != 0 && errno != ENOENT) {
    if (errno != EISDIR) return fail(io_error_from_errno(errno));
    if (auto cleared = clear_temp_folder(dir_fd, temp_name); !cleared) return cleared;
  }
  struct stat old {};
  const bool replaces = ::fstatat(dir_fd, name, &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode);
  const mode_t mode = replaces ? (old.st_mode & 07777) : create_mode;
  UniqueFd fd(::openat(dir_fd, temp_name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (fd.get() < 0) return fail(io_error_from_errno(errno));
  // The umask narrows the bits of a new file only; a replaced one keeps its own.
  if (replaces && ::fchmod(fd.get(), mode) != 0) return failed(errno);
  if (auto written = write_all_to_fd(fd.get(), bytes); !written) {
    ::unlinkat(dir_fd, temp_name, 0);
    return written;
  }
  if (::fsync(fd.get()) != 0) return failed(errno);
  if (auto renamed = place_own_file(dir_fd, temp_name, dir_fd, name, fd.get(), {.written_step = written_step});
      !renamed) {
    // Only the file written: a replaced file that could not be put back
    // waits under the temporary's name.
    if (entry_is_open_file(dir_fd, temp_name, fd.get())) ::unlinkat(dir_fd, temp_name, 0);
    return renamed;
  }
  if (fd.close() != 0) return fail(io_error_from_errno(errno));
  ::fsync(dir_fd);
  return {};
}

}  // namespace varnex
