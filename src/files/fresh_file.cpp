#include "files/fresh_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "files/file_identity.hpp"
#include "files/unique_fd.hpp"

namespace varnex {
namespace {

// Another writer may make the name again between the unlink and the create;
// past a few rounds that is no race but someone planting entries.
constexpr int kCreateTries = 8;

}  // namespace

void written_file_step(const WrittenFileHook* hook, int dir_fd, const char* name) {
  if (hook && *hook) (*hook)(dir_fd, name);
}

std::expected<void, int> write_all_bytes(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<void, int> write_new_file_at(int dir_fd, const char* name, std::string_view bytes,
                                           const FreshFileOptions& options) {
  UniqueFd fd(::openat(dir_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, options.mode));
  if (!fd) return std::unexpected(errno);
  auto written = write_all_bytes(fd.get(), bytes);
  if (written && options.flush && ::fsync(fd.get()) != 0) written = std::unexpected(errno);
  if (written) written_file_step(options.written_step, dir_fd, name);
  // Checked while the file is still open: one closed and unlinked could
  // hand its inode number to whatever took its name.
  if (written && !entry_is_open_file(dir_fd, name, fd.get())) written = std::unexpected(EEXIST);
  if (fd.close() != 0 && written) return std::unexpected(errno);
  return written;
}

std::expected<void, int> write_fresh_file_at(int dir_fd, const char* name, std::string_view bytes,
                                             const FreshFileOptions& options) {
  for (int tries = 1;; ++tries) {
    if (::unlinkat(dir_fd, name, 0) != 0 && errno != ENOENT) return std::unexpected(errno);
    auto written = write_new_file_at(dir_fd, name, bytes, options);
    // Whatever took the name meanwhile goes as an entry in the next round.
    if (written || written.error() != EEXIST) return written;
    if (tries == kCreateTries) return written;
  }
}

std::expected<void, int> write_fresh_file(const std::filesystem::path& path, std::string_view bytes,
                                          const FreshFileOptions& options) {
  const std::filesystem::path parent = path.parent_path();
  const UniqueFd folder(::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return std::unexpected(errno);
  return write_fresh_file_at(folder.get(), path.filename().c_str(), bytes, options);
}

}  // namespace varnex
