#include "git_state/detail/file_read.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace varnex::git_state::detail {

bool lstat_entry(const std::filesystem::path& path, struct stat& out) {
  return ::lstat(path.c_str(), &out) == 0;
}

BoundedRead read_bounded(const std::filesystem::path& path, std::uint64_t cap, Links links) {
  BoundedRead result;
  struct stat before {};
  const int examined = links == Links::Follow ? ::stat(path.c_str(), &before) : ::lstat(path.c_str(), &before);
  if (examined != 0 || !S_ISREG(before.st_mode)) return result;
  if (static_cast<std::uint64_t>(before.st_size) > cap) {
    result.status = ReadStatus::TooLarge;
    return result;
  }

  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (links == Links::Refuse) flags |= O_NOFOLLOW;
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) return result;
  struct stat opened {};
  // The entry may have been swapped between the look and the open.
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    ::close(fd);
    return result;
  }
  if (static_cast<std::uint64_t>(opened.st_size) > cap) {
    ::close(fd);
    result.status = ReadStatus::TooLarge;
    return result;
  }

  const std::uint64_t limit = cap + 1;
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(opened.st_size) + 1);
  std::uint64_t total = 0;
  for (;;) {
    if (total == bytes.size()) {
      if (total >= limit) break;
      bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(limit, total * 2 + 4096)));
    }
    const ssize_t n = ::read(fd, bytes.data() + total, bytes.size() - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return result;
    }
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
  }
  ::close(fd);
  if (total > cap) {
    result.status = ReadStatus::TooLarge;
    return result;
  }
  bytes.resize(static_cast<std::size_t>(total));
  result.status = ReadStatus::Read;
  result.bytes = std::move(bytes);
  return result;
}

}  // namespace varnex::git_state::detail
