// Whole-file reads and in-place writes of the session module's small files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error/app_error.hpp"
#include "util/file_read.hpp"

namespace varnex::session {

// Kernel status files (/proc): a few kilobytes even on large machines.
inline constexpr std::size_t kProcFileMaxBytes = 1u << 20;

// The file's bytes; none when it cannot be opened or read, is no regular
// file or is larger than `cap` (kStateFileMaxBytes for the state files).
std::optional<std::string> read_whole_file(const std::filesystem::path& path, std::size_t cap);

// The workspace's package description, `.varnex/package.json`. Io with the
// system's text when it cannot be read, naming what is there when it is no
// regular file, or saying it is larger than kStateFileMaxBytes.
Result<std::string> read_package_description(const std::filesystem::path& root);

// A new file of the writer's own in place of whatever had the name (a link
// goes, what it leads to stays), then written; no temporary file.
Result<void> write_in_place(const std::filesystem::path& path, std::string_view bytes);

}  // namespace varnex::session
