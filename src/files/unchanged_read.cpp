/*
 * Reads a file between two fstat calls on one descriptor and hands its bytes on only when both
 * calls and the byte count agree. Since nothing goes back to the name after the open, a file
 * renamed into its place meanwhile cannot mix with the one being read.
 */
#include "files/unchanged_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "files/unique_fd.hpp"

namespace varnex {
namespace {

std::unexpected<UnchangedReadFailure> failed(UnchangedReadFailure::Reason reason, int error = 0, mode_t mode = 0) {
  return std::unexpected(UnchangedReadFailure{reason, error, mode});
}

}  // namespace

std::expected<std::string, UnchangedReadFailure> read_unchanged_file_at(int dir_fd, const char* name,
                                                                        std::uint64_t cap,
                                                                        const std::function<void()>& mid_read) {
  const UniqueFd fd(::openat(dir_fd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW));
  // The errno argument is taken before fd's destructor runs, so closing the descriptor cannot
  // replace the error reported.
  if (!fd) return failed(UnchangedReadFailure::System, errno);
  struct stat before {};
  if (::fstat(fd.get(), &before) != 0) return failed(UnchangedReadFailure::System, errno);
  if (!S_ISREG(before.st_mode)) return failed(UnchangedReadFailure::NotRegular, 0, before.st_mode);
  const auto length = static_cast<std::uint64_t>(std::max<off_t>(before.st_size, 0));
  if (length > cap) return failed(UnchangedReadFailure::TooLarge);

  // A byte past the length, so that growth is seen in one read; a file
  // that grows is read on up to a byte past the cap.
  const std::uint64_t limit = cap + 1;
  // With a length of 100 and a cap of 1000 this is 101 bytes: an unchanged file leaves one byte
  // free, and the next read returns 0 and ends the loop. If all 101 fill, the buffer grows to
  // min(1001, 4298) = 1001.
  std::string bytes(static_cast<std::size_t>(std::min(cap, length) + 1), '\0');
  std::size_t total = 0;
  bool told = false;
  for (;;) {
    if (total == bytes.size()) {
      if (total >= limit) break;
      bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(limit, total * 2 + 4096)));
    }
    const ssize_t n = ::read(fd.get(), bytes.data() + total, bytes.size() - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed(UnchangedReadFailure::System, errno);
    }
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
    // Runs after the first read that returns bytes and at most once, so not at all for an empty
    // file.
    if (!told && mid_read) {
      told = true;
      mid_read();
    }
  }
  bytes.resize(total);
  // Tested before the comparison below, so a file that grew past the cap is TooLarge, not Changed.
  if (total > cap) return failed(UnchangedReadFailure::TooLarge);
  struct stat after {};
  if (::fstat(fd.get(), &after) != 0) return failed(UnchangedReadFailure::System, errno);
  // A rewrite in place at the same size shows only in the file's times.
  const auto same_time = [](const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
  };
  // The change time also catches a writer that sets the modification time back.
  if (total != length || after.st_size != before.st_size || !same_time(after.st_mtim, before.st_mtim) ||
      !same_time(after.st_ctim, before.st_ctim)) {
    return failed(UnchangedReadFailure::Changed);
  }
  return bytes;
}

}  // namespace varnex
