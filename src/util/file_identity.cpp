/*
 * Tells whether a name in a folder refers to a given file by comparing device and inode numbers; a
 * link is judged as itself, and a failed lookup counts as no.
 */
#include "util/file_identity.hpp"

#include <fcntl.h>
#include <sys/stat.h>

namespace varnex {

bool entry_is_open_file(int dir_fd, const char* name, int fd) {
  struct stat held {};
  return ::fstat(fd, &held) == 0 && entry_is_file(dir_fd, name, held);
}

bool entry_is_file(int dir_fd, const char* name, const struct stat& file) {
  struct stat named {};
  return ::fstatat(dir_fd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == file.st_dev &&
         named.st_ino == file.st_ino;
}

}  // namespace varnex
