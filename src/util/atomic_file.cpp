#include "util/atomic_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace varnex {
namespace {

namespace fs = std::filesystem;

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Makes the rename itself durable. The new content is already in place and
// visible, so a failure here changes nothing for the caller.
void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

fs::path atomic_temp_path(const fs::path& target) {
  fs::path temp = target;
  temp.replace_extension("json.tmp");
  return temp;
}

Result<void> write_file_atomic(const fs::path& target, std::string_view bytes) {
  const fs::path parent = target.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return fail(io_error_to_app_error(ec));
  }

  const fs::path temp = atomic_temp_path(target);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(io_error_from_errno(errno));
  if (!write_all(fd, bytes) || ::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    return fail(io_error_from_errno(err));
  }
  if (::close(fd) != 0) return fail(io_error_from_errno(errno));

  if (std::rename(temp.c_str(), target.c_str()) != 0) return fail(io_error_from_errno(errno));
  sync_folder(parent);
  return {};
}

}  // namespace varnex
