// The one rule for relative paths that come from the page, a starter
// archive or a stored record, checked before any of them touches the disk.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace varnex {

// The "/"-separated components of a safe relative path, as slices of the
// input, or nullopt (each caller reports its own error). Safe: 1 to 321
// bytes of UTF-8, not starting with "/", no "\" or ":", no control
// characters (below U+0020, U+007F, U+0080–U+009F), and no empty, "." or
// ".." component. Everything else passes, including names of three dots.
std::optional<std::vector<std::string_view>> split_safe_relative_path(std::string_view path);

// The looser rule of paths read from a project's own files (a git index, a
// ref name, a stored exclusion): not empty, no leading "/", no "\", no
// leading letter + ":", and no empty, "." or ".." part. No length limit.
bool is_safe_relative_path(std::string_view path);

// The folder with each "/"-separated part appended as one component. Check
// the path with one of the rules above first.
std::filesystem::path join_relative_path(const std::filesystem::path& folder, std::string_view path);

}  // namespace varnex
