// The one whole-file read of the core.
#pragma once

#include <filesystem>
#include <string>

#include "diagnostics/app_error.hpp"

namespace varnex {

// The file's bytes. Io with the system's error when it cannot be opened,
// with EIO when reading it fails part way. A folder reads as empty.
Result<std::string> read_file_bytes(const std::filesystem::path& path);

}  // namespace varnex
