/*
 * Turns an entry's mode bits into the wording of refusals: the kind's name goes into a general
 * sentence, which a folder bypasses for the system's own error text.
 */
#include "files/file_kind.hpp"

#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>

#include "error/app_error.hpp"

namespace varnex {

bool lstat_entry(const std::filesystem::path& path, struct stat& out) { return ::lstat(path.c_str(), &out) == 0; }

std::string_view file_kind_text(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  // Matches only a mode taken without following links, as lstat_entry gives; a followed stat
  // reports the target's kind instead.
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISREG(mode)) return "a regular file";
  return "an entry of an unknown kind";
}

std::string not_a_regular_file(std::string_view name, mode_t mode) {
  return fmt::format("{} is {}, not a regular file", name, file_kind_text(mode));
}

std::string not_regular_file_text(std::string_view name, mode_t mode) {
  if (S_ISDIR(mode)) return io_error_from_errno(EISDIR).text();
  return not_a_regular_file(name, mode);
}

std::string linked_state_file_text(std::string_view name) {
  return fmt::format("{} is a symbolic link, not a file of the client's; it is not followed", name);
}

}  // namespace varnex
