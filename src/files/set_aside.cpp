#include "files/set_aside.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "files/folder_listing.hpp"

namespace varnex {
namespace {

// Past this many copies kept, something else is filling the folder.
constexpr int kMaxCopies = 1000;

// Moves `from` to `to` in one folder unless `to` exists. Where the file
// system cannot refuse in the rename, a second name made by a hard link
// (which never replaces) and the first removed do the same.
int move_unless_taken(int dir_fd, const char* from, const char* to) {
  if (::renameat2(dir_fd, from, dir_fd, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::linkat(dir_fd, from, dir_fd, to, 0) != 0) return errno;
  if (::unlinkat(dir_fd, from, 0) != 0) return errno;
  return 0;
}

}  // namespace

std::expected<std::string, int> set_aside_at(int dir_fd, const char* name, std::string_view aside) {
  std::string candidate(aside);
  for (int n = 1;; ++n) {
    const int err = move_unless_taken(dir_fd, name, candidate.c_str());
    if (err == 0) return candidate;
    if (err != EEXIST || n == kMaxCopies) return std::unexpected(err);
    candidate = fmt::format("{}-{}", aside, n);
  }
}

std::expected<std::string, int> set_aside(const std::filesystem::path& path, std::string_view aside) {
  const std::filesystem::path parent = path.parent_path();
  const UniqueFd folder(::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return std::unexpected(errno);
  return set_aside_at(folder.get(), path.filename().c_str(), aside);
}

}  // namespace varnex
