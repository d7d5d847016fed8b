// What a path is, for the texts that refuse it: a FIFO or a folder where a
// file is expected should be named as such, not reported missing.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace varnex {

// Examines an entry without following a link at it (lstat); false when it
// cannot be examined.
bool lstat_entry(const std::filesystem::path& path, struct stat& out);

// "a folder", "a symbolic link", "a FIFO", "a socket", "a device",
// "a regular file", or "an entry of an unknown kind".
std::string_view file_kind_text(mode_t mode);

// "{name} is a FIFO, not a regular file", with the kind of `mode`.
std::string not_a_regular_file(std::string_view name, mode_t mode);

// The refusal of a whole-file read of `name`, which is not a regular file:
// a folder gives the system's own error for reading one ("Is a directory
// (os error 21)"); anything else, which the system would read or block on,
// "{name} is a FIFO, not a regular file".
std::string not_regular_file_text(std::string_view name, mode_t mode);

// The refusal of a state file of the client's found to be a link: "{name}
// is a symbolic link, not a file of the client's; it is not followed".
std::string linked_state_file_text(std::string_view name);

}  // namespace varnex
