// Whole-file reads and in-place writes of the session module's small files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error/app_error.hpp"

namespace varnex::session {

// The file's bytes; none when it cannot be opened or read.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

// Created or truncated, then written; no temporary file.
Result<void> write_in_place(const std::filesystem::path& path, std::string_view bytes);

}  // namespace varnex::session
