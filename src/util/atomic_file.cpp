#include "util/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

namespace varnex {
namespace {

namespace fs = std::filesystem;

// Makes the rename itself durable. The new content is already in place and
// visible, so a failure here changes nothing for the caller.
void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Opens the temporary file and takes its write lock. The lock belongs to
// the open file (not the process), so two threads here wait for each
// other. A writer that waited may find the file it locked already renamed
// over the target by the one before it; it then starts again on a fresh
// temporary file rather than write into the target.
Result<int> open_locked(const fs::path& temp, mode_t create_mode) {
  for (;;) {
    const int raw = ::open(temp.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, create_mode);
    if (raw < 0) return fail(io_error_from_errno(errno));
    Fd fd(raw);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    while (::fcntl(fd.get(), F_OFD_SETLKW, &lock) != 0) {
      if (errno != EINTR) return fail(io_error_from_errno(errno));
    }
    struct stat held {}, named {};
    if (::fstat(fd.get(), &held) != 0) return fail(io_error_from_errno(errno));
    if (::stat(temp.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
      // A regular file left by a crash is emptied; a device stays as it is.
      if (S_ISREG(held.st_mode) && ::ftruncate(fd.get(), 0) != 0) return fail(io_error_from_errno(errno));
      return fd.release();
    }
  }
}

}  // namespace

fs::path atomic_temp_path(const fs::path& target) {
  fs::path temp = target;
  temp.replace_extension("json.tmp");
  return temp;
}

Result<void> write_all_to_fd(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(io_error_from_errno(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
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

  fs::path temp = atomic_temp_path(target);
  if (options.temp_folder) {
    if (options.create_folders) {
      if (auto made = make_folders(*options.temp_folder, options.folder_mode); !made) return made;
    }
    temp = *options.temp_folder / temp.filename();
  }
  auto locked = open_locked(temp, options.create_mode);
  if (!locked) return fail(locked.error());
  // Closing the file releases the lock, so it stays open past the rename.
  Fd fd(*locked);

  std::optional<mode_t> mode = options.exact_mode;
  if (options.keep_mode) {
    struct stat old {};
    if (::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) mode = old.st_mode & 07777;
  }
  if (!mode) {
    // A temporary file left by a crash keeps the bits it was made with,
    // which may be wider than this write's.
    struct stat held {};
    if (::fstat(fd.get(), &held) == 0 && S_ISREG(held.st_mode) && (held.st_mode & 07777 & ~options.create_mode) != 0) {
      mode = held.st_mode & options.create_mode;
    }
  }
  if (mode && ::fchmod(fd.get(), *mode) != 0) return fail(io_error_from_errno(errno));
  if (auto filled = fill(fd.get()); !filled) return filled;
  if (::fsync(fd.get()) != 0) return fail(io_error_from_errno(errno));

  if (std::rename(temp.c_str(), target.c_str()) != 0) return fail(io_error_from_errno(errno));
  sync_folder(parent);
  return {};
}

Result<void> write_file_atomic_at(int dir_fd, const char* name, const char* temp_name, std::string_view bytes,
                                  mode_t create_mode) {
  const auto failed = [&](int err) {
    ::unlinkat(dir_fd, temp_name, 0);
    return fail(io_error_from_errno(err));
  };
  if (::unlinkat(dir_fd, temp_name, 0) != 0 && errno != ENOENT) return fail(io_error_from_errno(errno));
  struct stat old {};
  const bool replaces = ::fstatat(dir_fd, name, &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode);
  const mode_t mode = replaces ? (old.st_mode & 07777) : create_mode;
  Fd fd(::openat(dir_fd, temp_name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (fd.get() < 0) return fail(io_error_from_errno(errno));
  // The umask narrows the bits of a new file only; a replaced one keeps its own.
  if (replaces && ::fchmod(fd.get(), mode) != 0) return failed(errno);
  if (auto written = write_all_to_fd(fd.get(), bytes); !written) {
    ::unlinkat(dir_fd, temp_name, 0);
    return written;
  }
  if (::fsync(fd.get()) != 0) return failed(errno);
  if (::close(fd.release()) != 0) return failed(errno);
  if (::renameat(dir_fd, temp_name, dir_fd, name) != 0) return failed(errno);
  ::fsync(dir_fd);
  return {};
}

}  // namespace varnex
