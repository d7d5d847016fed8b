// A path as the candidate is shown it.
#pragma once

#include <filesystem>
#include <string>

namespace varnex {

// The path as text, undecodable bytes replaced by U+FFFD. Never fails.
std::string display_path(const std::filesystem::path& path);

}  // namespace varnex
