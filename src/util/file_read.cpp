#include "util/file_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

Result<std::optional<std::string>> read_regular_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return fail(io_error_from_errno(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(io_error_from_errno(errno));
  if (!S_ISREG(info.st_mode)) return std::optional<std::string>();
  // The length at the open is what is read: a file that grows meanwhile is
  // taken as it was, one that shrinks up to its new end.
  std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t total = 0;
  while (total < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + total, bytes.size() - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(io_error_from_errno(errno));
    }
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
  }
  bytes.resize(total);
  return std::optional<std::string>(std::move(bytes));
}

}  // namespace varnex
