// Helpers the guards share with the report folder commands.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace varnex::projects {

// "{system text} (os error N)", the text of an Io error.
std::string system_error_text(int err);

// realpath(3): links followed, none when it does not resolve.
std::optional<std::filesystem::path> canonical_path(const std::filesystem::path& path);

// Whether `inner` begins, component by component, with `outer`.
bool path_within(const std::filesystem::path& inner, const std::filesystem::path& outer);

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

}  // namespace varnex::projects
