// Whole-file reads and in-place writes of the session module's small files,
// each one name in a folder the caller holds open (the state folder
// `.varnex`, the sessions folder).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error/app_error.hpp"
#include "files/file_read.hpp"

namespace varnex::session {

// The file `name` of the open folder; none when it cannot be opened or read,
// is a link (not followed), no regular file, or larger than
// kStateFileMaxBytes.
std::optional<std::string> read_state_file(int folder_fd, const char* name);

// The workspace's package description, `.varnex/package.json`. Io with the
// system's text when it cannot be read, naming what is there when it is no
// regular file, or saying it is larger than kStateFileMaxBytes.
Result<std::string> read_package_description(const std::filesystem::path& root);

// A new file of the writer's own in place of whatever had the name (a link
// goes, what it leads to stays), then written; no temporary file.
Result<void> write_in_place(const std::filesystem::path& path, std::string_view bytes);
// The same for `name` in the open folder.
Result<void> write_in_place_at(int folder_fd, const char* name, std::string_view bytes);

}  // namespace varnex::session
