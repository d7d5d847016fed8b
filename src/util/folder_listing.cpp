/*
 * Reads an open folder's raw directory records in 64 KiB blocks until the kernel reports none
 * left, and closes the descriptor a FolderFd owns.
 */
#include "util/folder_listing.hpp"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string_view>

namespace varnex {

void FolderFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::expected<std::vector<FolderEntry>, int> list_folder_entries(int fd) {
  constexpr std::size_t kBlockBytes = 64 * 1024;
  const auto block = std::make_unique_for_overwrite<char[]>(kBlockBytes);
  std::vector<FolderEntry> entries;
  for (;;) {
    const ssize_t got = ::getdents64(fd, block.get(), kBlockBytes);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (got == 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(block.get() + at);
      // Records vary in length, so each one's own d_reclen leads to the next. Stepping before the
      // name test keeps the `continue` for "." and ".." from looping forever.
      at += entry->d_reclen;
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      entries.push_back({std::string(name), entry->d_type});
    }
  }
  return entries;
}

}  // namespace varnex
