#include "files/file_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "files/file_kind.hpp"
#include "util/sha256.hpp"
#include "files/unique_fd.hpp"

namespace varnex {

namespace {

// A descriptor of what was opened and what it is. Opened without blocking,
// so a FIFO whose other end nobody holds cannot hang the caller, and typed
// on the descriptor, so an entry swapped after a look is still caught.
struct OpenedRegular {
  UniqueFd fd;
  struct stat info {};
};

std::expected<OpenedRegular, BoundedReadFailure> open_regular(int dir_fd, const char* path, bool no_follow) {
  OpenedRegular opened;
  opened.fd.reset(::openat(dir_fd, path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (no_follow ? O_NOFOLLOW : 0)));
  if (!opened.fd) return std::unexpected(BoundedReadFailure{BoundedReadFailure::System, errno});
  if (::fstat(opened.fd.get(), &opened.info) != 0) return std::unexpected(BoundedReadFailure{BoundedReadFailure::System, errno});
  if (!S_ISREG(opened.info.st_mode)) return std::unexpected(BoundedReadFailure{BoundedReadFailure::NotRegular, 0, opened.info.st_mode});
  return opened;
}

// At most `limit` bytes: one read into a buffer of the file's length (and a
// byte more, to see growth) in the common case, growing up to the limit.
std::expected<std::string, int> read_up_to(const OpenedRegular& file, std::uint64_t limit) {
  const auto length = static_cast<std::uint64_t>(std::max<off_t>(file.info.st_size, 0));
  std::string bytes(static_cast<std::size_t>(std::min(limit, length + 1)), '\0');
  std::uint64_t total = 0;
  for (;;) {
    if (total == bytes.size()) {
      if (total >= limit) break;
      bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(limit, total * 2 + 4096)));
    }
    const ssize_t n = ::read(file.fd.get(), bytes.data() + total, bytes.size() - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
  }
  bytes.resize(static_cast<std::size_t>(total));
  return bytes;
}

// Every block of the open file, in order, to `take`; the system's error of
// a failed read, or 0. One block of memory whatever the file's size.
template <typename Take>
int for_each_block(const OpenedRegular& file, Take&& take) {
  std::string block(65'536, '\0');
  for (;;) {
    const ssize_t n = ::read(file.fd.get(), block.data(), block.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    if (!take(std::string_view(block.data(), static_cast<std::size_t>(n)))) return 0;
  }
}

AppError larger_than(const std::string& name, std::uint64_t cap) {
  return AppError::io(fmt::format("{} is larger than {} bytes", name, cap));
}

// One byte past the cap, so a larger file is seen as larger.
std::uint64_t one_past(std::uint64_t cap) {
  return cap == std::numeric_limits<std::uint64_t>::max() ? cap : cap + 1;
}

}  // namespace

Result<std::optional<std::string>> read_regular_file(const std::filesystem::path& path) {
  return read_regular_file_at(AT_FDCWD, path.c_str());
}

Result<std::optional<std::string>> read_regular_file_at(int dir_fd, const char* name) {
  auto opened = open_regular(dir_fd, name, false);
  if (!opened) {
    if (opened.error().reason == BoundedReadFailure::NotRegular) return std::optional<std::string>();
    return fail(io_error_from_errno(opened.error().error));
  }
  // The length at the open is what is read: a file that grows meanwhile is
  // taken as it was, one that shrinks up to its new end.
  auto bytes = read_up_to(*opened, static_cast<std::uint64_t>(std::max<off_t>(opened->info.st_size, 0)));
  if (!bytes) return fail(io_error_from_errno(bytes.error()));
  return std::optional<std::string>(std::move(*bytes));
}

BoundedRead read_bounded_file(const std::filesystem::path& path, std::uint64_t cap, FinalLink links) {
  return read_bounded_file_at(AT_FDCWD, path.c_str(), cap, links);
}

BoundedRead read_bounded_file_at(int dir_fd, const char* name, std::uint64_t cap, FinalLink links) {
  BoundedRead result;
  auto opened = open_regular(dir_fd, name, links == FinalLink::Refuse);
  if (!opened) {
    result.failure = opened.error();
    return result;
  }
  if (static_cast<std::uint64_t>(opened->info.st_size) > cap) {
    result.status = BoundedReadStatus::TooLarge;
    return result;
  }
  auto bytes = read_up_to(*opened, one_past(cap));
  if (!bytes) {
    result.failure.error = bytes.error();
    return result;
  }
  if (bytes->size() > cap) {
    result.status = BoundedReadStatus::TooLarge;
    return result;
  }
  result.status = BoundedReadStatus::Read;
  result.bytes = std::move(*bytes);
  return result;
}

std::expected<BoundedFile, BoundedReadFailure> read_bounded_regular_file(const std::filesystem::path& path,
                                                                         std::size_t cap, bool no_follow) {
  return read_bounded_regular_file_at(AT_FDCWD, path.c_str(), cap, no_follow);
}

std::expected<BoundedFile, BoundedReadFailure> read_bounded_regular_file_at(int dir_fd, const char* name,
                                                                            std::size_t cap, bool no_follow) {
  auto opened = open_regular(dir_fd, name, no_follow);
  if (!opened) return std::unexpected(opened.error());
  auto bytes = read_up_to(*opened, one_past(cap));
  if (!bytes) return std::unexpected(BoundedReadFailure{BoundedReadFailure::System, bytes.error()});
  return BoundedFile{std::move(*bytes), opened->info.st_dev, opened->info.st_ino};
}

namespace {

// Opens `path` as the capped reads do: not blocking, only a regular file,
// refused by its size before anything is read.
Result<OpenedRegular> open_capped(int dir_fd, const char* path, const std::string& name, std::uint64_t cap,
                                  bool no_follow) {
  auto opened = open_regular(dir_fd, path, no_follow);
  if (!opened) {
    if (opened.error().reason == BoundedReadFailure::NotRegular) {
      return fail(AppError::io(not_regular_file_text(name, opened.error().mode)));
    }
    if (no_follow && opened.error().error == ELOOP) return fail(AppError::io(linked_state_file_text(name)));
    return fail(io_error_from_errno(opened.error().error));
  }
  if (static_cast<std::uint64_t>(opened->info.st_size) > cap) return fail(larger_than(name, cap));
  return std::move(*opened);
}

}  // namespace

Result<std::string> read_capped_file(const std::filesystem::path& path, std::size_t cap) {
  return read_capped_file_at(AT_FDCWD, path.c_str(), cap);
}

Result<std::string> read_capped_file_at(int dir_fd, const char* name_or_path, std::size_t cap, FinalLink links) {
  const std::string name = std::filesystem::path(name_or_path).filename().string();
  auto opened = open_capped(dir_fd, name_or_path, name, cap, links == FinalLink::Refuse);
  if (!opened) return fail(opened.error());
  auto bytes = read_up_to(*opened, one_past(cap));
  if (!bytes) return fail(io_error_from_errno(bytes.error()));
  if (bytes->size() > cap) return fail(larger_than(name, cap));
  return std::move(*bytes);
}

Result<void> read_capped_file_in_blocks(const std::filesystem::path& path, std::uint64_t cap,
                                        const FileBlockSink& take) {
  return read_capped_file_in_blocks_at(AT_FDCWD, path.c_str(), cap, FinalLink::Follow, take);
}

Result<void> read_capped_file_in_blocks_at(int dir_fd, const char* name_in_folder, std::uint64_t cap, FinalLink links,
                                           const FileBlockSink& take) {
  const std::string name = std::filesystem::path(name_in_folder).filename().string();
  auto opened = open_capped(dir_fd, name_in_folder, name, cap, links == FinalLink::Refuse);
  if (!opened) return fail(opened.error());
  // A file that grows while it is read is cut off at the cap, not taken whole.
  std::uint64_t total = 0;
  Result<void> taken;
  const int error = for_each_block(*opened, [&](std::string_view block) {
    total += block.size();
    if (total > cap) {
      taken = fail(larger_than(name, cap));
      return false;
    }
    taken = take(block);
    return taken.has_value();
  });
  if (error != 0) return fail(io_error_from_errno(error));
  return taken;
}

std::expected<std::string, BoundedReadFailure> sha256_regular_file(const std::filesystem::path& path,
                                                                   bool no_follow) {
  return sha256_regular_file_at(AT_FDCWD, path.c_str(), no_follow);
}

std::expected<std::string, BoundedReadFailure> sha256_regular_file_at(int dir_fd, const char* name, bool no_follow) {
  auto opened = open_regular(dir_fd, name, no_follow);
  if (!opened) return std::unexpected(opened.error());
  Sha256 digest;
  const int error = for_each_block(*opened, [&digest](std::string_view block) {
    digest.update(block);
    return true;
  });
  if (error != 0) return std::unexpected(BoundedReadFailure{BoundedReadFailure::System, error});
  return digest.finish_hex();
}

}  // namespace varnex
