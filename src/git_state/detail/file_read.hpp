// Bounded reads of repository and working-tree files: only regular files
// are opened (never a FIFO or a device, which could block or never end),
// without blocking on open, and never more than the cap plus one byte.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace varnex::git_state::detail {

enum class ReadStatus : std::uint8_t {
  Read,
  Unavailable,  // missing, not a regular file, a link where links are refused, or a read error
  TooLarge,     // above the cap by its size, or by what could be read
};

struct BoundedRead {
  ReadStatus status = ReadStatus::Unavailable;
  std::string bytes;
};

enum class Links : std::uint8_t { Refuse, Follow };

// Any thread. Reads the whole file when it is a regular file of at most
// `cap` bytes.
BoundedRead read_bounded(const std::filesystem::path& path, std::uint64_t cap, Links links);

// Examines an entry without following a link at it; false when it cannot be
// examined.
bool lstat_entry(const std::filesystem::path& path, struct stat& out);

}  // namespace varnex::git_state::detail
