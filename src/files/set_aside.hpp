// A damaged state file kept for recovery instead of being overwritten: moved
// aside under a name of its own, never over a copy kept earlier.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace varnex {

// Moves the entry `name` (one component) of the open folder `dir_fd` to
// `aside`, or where that name is taken to "{aside}-1", "{aside}-2", …, the
// first that is free: the move itself refuses a taken name, so an earlier
// copy is never replaced, whoever made it meanwhile. The name it got; the
// system error else (ENOENT when there was nothing to move).
std::expected<std::string, int> set_aside_at(int dir_fd, const char* name, std::string_view aside);

// The same for a whole path, moved aside in its own folder, which is opened
// as it is.
std::expected<std::string, int> set_aside(const std::filesystem::path& path, std::string_view aside);

}  // namespace varnex
