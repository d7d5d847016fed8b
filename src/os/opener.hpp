// Opening web addresses, files and folders with the desktop's default
// handlers (GIO, falling back to xdg-open). The shell's application handle
// uses these; the headless runner and tests put their own in its place.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace varnex::os {

// Any thread; returns once the handler has been started. The error is the
// system's reason.
std::expected<void, std::string> open_url(std::string_view url);
std::expected<void, std::string> open_path(const std::filesystem::path& path);

}  // namespace varnex::os
