#include "util/stale_temp_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/atomic_file.hpp"
#include "util/unique_fd.hpp"

namespace varnex {

void remove_stale_temp_file(const std::filesystem::path& target) {
  const std::filesystem::path temp = atomic_temp_path(target);
  // Not following a link, and not waiting on a FIFO's other end.
  const UniqueFd fd(::open(temp.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return;
  struct stat held {};
  if (::fstat(fd.get(), &held) == 0 && S_ISREG(held.st_mode)) {
    // The writers' lock: an open file description lock over the whole file
    // (a write lock, so the file is opened for writing, never written).
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    struct stat named {};
    if (::fcntl(fd.get(), F_OFD_SETLK, &lock) == 0 && ::lstat(temp.c_str(), &named) == 0 &&
        named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
      ::unlink(temp.c_str());
    }
  }
}

}  // namespace varnex
