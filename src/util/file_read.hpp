// The whole-file reads of the core: a plain one, and a bounded one that
// never blocks on a special file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

#include "diagnostics/app_error.hpp"

namespace varnex {

// The file's bytes. Io with the system's error when it cannot be opened,
// with EIO when reading it fails part way. A folder reads as empty.
Result<std::string> read_file_bytes(const std::filesystem::path& path);

struct BoundedFile {
  std::string bytes;  // at most cap + 1
  dev_t device = 0;
  ino_t inode = 0;
};
struct BoundedReadFailure {
  enum Reason { System, NotRegular } reason = System;
  int error = 0;  // errno for System
};

// Opens without blocking (a FIFO cannot hang the caller), refuses anything
// but a regular file on the opened descriptor, and reads at most cap + 1
// bytes. `no_follow`: a link as the final component is refused (ELOOP).
std::expected<BoundedFile, BoundedReadFailure> read_bounded_regular_file(const std::filesystem::path& path,
                                                                         std::size_t cap, bool no_follow);

}  // namespace varnex
