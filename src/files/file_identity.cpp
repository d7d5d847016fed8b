/*
 * Stats the descriptor and the folder entry, then compares device and inode, since inode numbers
 * repeat across filesystems.
 */
#include "files/file_identity.hpp"

#include <fcntl.h>
#include <sys/stat.h>

namespace varnex {

bool entry_is_open_file(int dir_fd, const char* name, int fd) {
  struct stat held {}, named {};
  return ::fstat(fd, &held) == 0 && ::fstatat(dir_fd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

}  // namespace varnex
