#include "session/file_io.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "util/atomic_file.hpp"
#include "util/file_read.hpp"

namespace varnex::session {

std::optional<std::string> read_whole_file(const std::filesystem::path& path, std::size_t cap) {
  auto bytes = read_capped_file(path, cap);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

Result<std::string> read_package_description(const std::filesystem::path& root) {
  return read_capped_file(root / ".varnex" / "package.json", kStateFileMaxBytes);
}

Result<void> write_in_place(const std::filesystem::path& path, std::string_view bytes) {
  // The user's own, like every state file.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fail(io_error_from_errno(errno));
  auto written = write_all_to_fd(fd, bytes);
  if (::close(fd) != 0 && written) return fail(io_error_from_errno(errno));
  return written;
}

}  // namespace varnex::session
