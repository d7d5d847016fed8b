/*
 * Reads whole files into memory in ways that differ in what they accept and how they report
 * trouble. One goes through a stream without checking the file type; the others open without
 * blocking and check on the open descriptor that it is a regular file. The two bounded reads try
 * for one byte beyond the cap, so a file that is too large can be told from one that fits exactly.
 */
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
  // Cleared first so that a value left by an earlier call is not reported as the reason this open
  // failed; EIO stands in when the stream leaves none.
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
  // An empty optional means "not a regular file", which differs from the empty string an empty
  // file gives.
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

// A missing entry, a wrong type and a failed open or read all return the result as it was
// constructed; only TooLarge and Read are set explicitly.
BoundedRead read_bounded_file(const std::filesystem::path& path, std::uint64_t cap, FinalLink links) {
  BoundedRead result;
  struct stat before {};
  // Looking before opening keeps devices and oversized files from being opened at all in the usual
  // case. lstat reports a link as a link, so Refuse turns it away here.
  const int examined = links == FinalLink::Follow ? ::stat(path.c_str(), &before) : ::lstat(path.c_str(), &before);
  if (examined != 0 || !S_ISREG(before.st_mode)) return result;
  if (static_cast<std::uint64_t>(before.st_size) > cap) {
    result.status = BoundedReadStatus::TooLarge;
    return result;
  }

  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  // Covers a link put in place after the lstat: the open then fails instead of following it.
  if (links == FinalLink::Refuse) flags |= O_NOFOLLOW;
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
    result.status = BoundedReadStatus::TooLarge;
    return result;
  }

  const std::uint64_t limit = cap + 1;
  std::string bytes;
  // The spare byte lets the end of the file show without growing the buffer: a 10-byte file fills
  // 10 of 11 bytes, and the next read returns 0.
  bytes.resize(static_cast<std::size_t>(opened.st_size) + 1);
  std::uint64_t total = 0;
  for (;;) {
    if (total == bytes.size()) {
      if (total >= limit) break;
      // Reached only when the file outgrew its size at the open: a full 11-byte buffer becomes
      // 4118 bytes, or cap + 1 if that is less.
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
    result.status = BoundedReadStatus::TooLarge;
    return result;
  }
  bytes.resize(static_cast<std::size_t>(total));
  result.status = BoundedReadStatus::Read;
  result.bytes = std::move(bytes);
  return result;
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
  // Taken from the same descriptor as the bytes, so the identity belongs to the file actually
  // read, even if the path is replaced meanwhile.
  file.device = st.st_dev;
  file.inode = st.st_ino;
  std::size_t reserve = static_cast<std::uint64_t>(st.st_size) < cap ? static_cast<std::size_t>(st.st_size) : cap;
  file.bytes.reserve(reserve);
  char buf[65536];
  while (file.bytes.size() <= cap) {
    // With a cap of 100000 the requests are at most 65536 and then 34465 bytes, which makes 100001
    // and ends the loop.
    std::size_t want = std::min(sizeof buf, cap + 1 - file.bytes.size());
    ssize_t got = ::read(fd, buf, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(BoundedReadFailure{BoundedReadFailure::System, errno});
    }
    if (got == 0) break;
    file.bytes.append(buf, static_cast<std::size_t>(got));
  }
  // Exceeding the cap is no error here; the caller recognises it by bytes being longer than the
  // cap.
  return file;
}

}  // namespace varnex
