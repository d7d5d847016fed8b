/*
 * Lists a folder through an open descriptor and marks which entries are real folders, so that the
 * session scan can pass over links.
 */
#include "capture_sessions/detail/folder_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "files/folder_listing.hpp"
#include "util/unicode.hpp"

namespace varnex::capture_sessions::detail {

std::expected<std::vector<ListedEntry>, int> list_folder_at(int dir_fd, const char* name) {
  const UniqueFd folder(::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
  // errno is taken at once, before another call can change it.
  if (!folder) return std::unexpected(errno);
  auto listed = list_folder_entries(folder.get());
  if (!listed) return std::unexpected(listed.error());
  std::vector<ListedEntry> entries;
  entries.reserve(listed->size());
  for (auto& entry : *listed) {
    bool real_folder = entry.type == DT_DIR;
    // Some file systems give no entry type; then the entry itself is examined without following
    // links, and a failed check leaves it false.
    if (entry.type == DT_UNKNOWN) {
      struct stat st {};
      real_folder = ::fstatat(folder.get(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    // Made before the name is moved away below.
    std::string text = utf8_lossy(entry.name);
    entries.push_back(ListedEntry{std::move(entry.name), std::move(text), real_folder});
  }
  return entries;
}

bool is_folder(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace varnex::capture_sessions::detail
