// The whole-file reads of the core.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "diagnostics/app_error.hpp"

namespace varnex {

// The file's bytes. Io with the system's error when it cannot be opened,
// with EIO when reading it fails part way. A folder reads as empty.
Result<std::string> read_file_bytes(const std::filesystem::path& path);

// A regular file's bytes, read into one buffer sized by the file's length.
// Opened without blocking and checked on what was opened, so a FIFO or a
// device found in the file's place is never read from (and never stalls the
// caller): that gives none. Io with the system's error when opening or
// reading fails.
Result<std::optional<std::string>> read_regular_file(const std::filesystem::path& path);

}  // namespace varnex
