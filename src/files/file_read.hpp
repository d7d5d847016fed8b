// The whole-file reads of the core: a plain read of a file the client owns,
// and bounded reads for files it does not (another program's folders, a
// repository, a working tree), where a FIFO, a device or a huge file must
// neither block nor exhaust the caller.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "error/app_error.hpp"

namespace varnex {

// What the client's own JSON records may grow to (a record lists at most a
// workspace's files); anything larger is not one of them.
inline constexpr std::size_t kStateFileMaxBytes = 64u << 20;

// Whether a link as the path's last component is followed.
enum class FinalLink : std::uint8_t { Refuse, Follow };

// A whole file of at most `cap` bytes, links followed. Opened without
// blocking and checked on the opened descriptor, so a FIFO in the file's
// place answers at once. Io with the system's text when it cannot be opened
// or read; naming what is there when it is no regular file ("package.json is
// a FIFO, not a regular file"; a folder gives the system's "Is a directory");
// "{name} is larger than {cap} bytes" when it is larger than the cap.
Result<std::string> read_capped_file(const std::filesystem::path& path, std::size_t cap);
// The same for a name relative to an open folder; with Refuse a link as the
// name fails with Io linked_state_file_text (files/file_kind.hpp), unread.
Result<std::string> read_capped_file_at(int dir_fd, const char* name, std::size_t cap,
                                        FinalLink links = FinalLink::Follow);

// The same file as `read_capped_file`, opened and refused the same way and
// with the same texts, handed to `take` in blocks of 64 KiB instead of held
// whole: for files too large to keep in memory. Fails with what `take`
// fails with, which stops the read.
using FileBlockSink = std::function<Result<void>(std::string_view block)>;
Result<void> read_capped_file_in_blocks(const std::filesystem::path& path, std::uint64_t cap,
                                        const FileBlockSink& take);

// A regular file's bytes, read into one buffer sized by the file's length.
// Opened without blocking and checked on what was opened, so a FIFO or a
// device found in the file's place is never read from (and never stalls the
// caller): that gives none. Io with the system's error when opening or
// reading fails.
Result<std::optional<std::string>> read_regular_file(const std::filesystem::path& path);
// The same for a name relative to an open folder: the lookup starts there
// instead of at the root, which is most of an open's cost in a deep tree.
Result<std::optional<std::string>> read_regular_file_at(int dir_fd, const char* name);

enum class BoundedReadStatus : std::uint8_t {
  Read,
  Unavailable,  // missing, not a regular file, a link where links are refused, or a read error
  TooLarge,     // above the cap by its size, or by what could be read
};

struct BoundedReadFailure {
  enum Reason { System, NotRegular } reason = System;
  int error = 0;    // errno for System
  mode_t mode = 0;  // what was opened, for NotRegular
};

struct BoundedRead {
  BoundedReadStatus status = BoundedReadStatus::Unavailable;
  std::string bytes;
  BoundedReadFailure failure{};  // why, for Unavailable
};

// read_capped_file_in_blocks for `name` relative to an open folder; with
// Refuse a link as the name fails as read_capped_file_at's does, unread.
Result<void> read_capped_file_in_blocks_at(int dir_fd, const char* name, std::uint64_t cap, FinalLink links,
                                           const FileBlockSink& take);

// Any thread. Reads the whole file when it is a regular file of at most
// `cap` bytes: opened without blocking, checked as a regular file on the
// opened descriptor, and never more than cap + 1 bytes read.
BoundedRead read_bounded_file(const std::filesystem::path& path, std::uint64_t cap, FinalLink links);
// The same for a name relative to an open folder (a walk's descriptor).
BoundedRead read_bounded_file_at(int dir_fd, const char* name, std::uint64_t cap, FinalLink links);

struct BoundedFile {
  std::string bytes;  // at most cap + 1
  dev_t device = 0;
  ino_t inode = 0;
};

// Opens without blocking (a FIFO cannot hang the caller), refuses anything
// but a regular file on the opened descriptor, and reads at most cap + 1
// bytes. `no_follow`: a link as the final component is refused (ELOOP).
std::expected<BoundedFile, BoundedReadFailure> read_bounded_regular_file(const std::filesystem::path& path,
                                                                         std::size_t cap, bool no_follow);
// The same for a name relative to an open folder.
std::expected<BoundedFile, BoundedReadFailure> read_bounded_regular_file_at(int dir_fd, const char* name,
                                                                            std::size_t cap, bool no_follow);

// The SHA-256 (lower-case hexadecimal) of a regular file, opened as above
// and read in blocks, so a file of any size costs one block of memory.
std::expected<std::string, BoundedReadFailure> sha256_regular_file(const std::filesystem::path& path,
                                                                   bool no_follow);
// The same for a name relative to an open folder.
std::expected<std::string, BoundedReadFailure> sha256_regular_file_at(int dir_fd, const char* name, bool no_follow);

}  // namespace varnex
