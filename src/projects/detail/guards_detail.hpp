// Helpers the guards share with the report folder commands.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "util/file_read.hpp"

namespace varnex::projects {

// "{system text} (os error N)", the text of an Io error.
std::string system_error_text(int err);

// realpath(3): links followed, none when it does not resolve.
std::optional<std::filesystem::path> canonical_path(const std::filesystem::path& path);

// Whether `inner` begins, component by component, with `outer`.
bool path_within(const std::filesystem::path& inner, const std::filesystem::path& outer);

// The bounded reader is the core's own (util/file_read.hpp).
using varnex::BoundedFile;
using varnex::BoundedReadFailure;
using varnex::read_bounded_regular_file;

}  // namespace varnex::projects
