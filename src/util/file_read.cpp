#include "util/file_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <sstream>

namespace varnex {

Result<std::string> read_file_bytes(const std::filesystem::path& path) {
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(io_error_from_errno(errno != 0 ? errno : EIO));
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return fail(io_error_from_errno(EIO));
  return std::move(out).str();
}

std::expected<BoundedFile, BoundedReadFailure> read_bounded_regular_file(const std::filesystem::path& path,
                                                                         std::size_t cap, bool no_follow) {
  // Non-blocking, so a FIFO whose other end nobody holds cannot hang the
  // read; the type is checked on what was actually opened.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (no_follow ? O_NOFOLLOW : 0);
  int fd = ::open(path.c_str(), flags);
  if (fd < 0) return std::unexpected(BoundedReadFailure{BoundedReadFailure::System, errno});
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(BoundedReadFailure{BoundedReadFailure::System, errno});
  if (!S_ISREG(st.st_mode)) return std::unexpected(BoundedReadFailure{BoundedReadFailure::NotRegular, 0});
  BoundedFile file;
  file.device = st.st_dev;
  file.inode = st.st_ino;
  std::size_t reserve = static_cast<std::uint64_t>(st.st_size) < cap ? static_cast<std::size_t>(st.st_size) : cap;
  file.bytes.reserve(reserve);
  char buf[65536];
  while (file.bytes.size() <= cap) {
    std::size_t want = std::min(sizeof buf, cap + 1 - file.bytes.size());
    ssize_t got = ::read(fd, buf, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(BoundedReadFailure{BoundedReadFailure::System, errno});
    }
    if (got == 0) break;
    file.bytes.append(buf, static_cast<std::size_t>(got));
  }
  return file;
}

}  // namespace varnex
