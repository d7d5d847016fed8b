#include "files/stale_temp_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "files/file_identity.hpp"
#include "files/folder_listing.hpp"
#include "files/temp_name.hpp"
#include "files/unique_fd.hpp"

namespace varnex {

void remove_stale_temp_file_at(int dir_fd, const char* temp_name) {
  // Not following a link, and not waiting on a FIFO's other end.
  const UniqueFd fd(::openat(dir_fd, temp_name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return;
  struct stat held {};
  if (::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode)) return;
  // The writers' lock, a write lock (so the file is opened for writing,
  // never written), tried once: a writer holding it is still filling it.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (::fcntl(fd.get(), F_OFD_SETLK, &lock) != 0) return;
  if (entry_is_open_file(dir_fd, temp_name, fd.get())) (void)::unlinkat(dir_fd, temp_name, 0);
}

void remove_stale_temp_files_of(int dir_fd, std::string_view name) {
  auto listed = list_folder_entries(dir_fd);
  if (!listed) return;
  for (const FolderEntry& entry : *listed) {
    if (is_temp_name_of(entry.name, name)) remove_stale_temp_file_at(dir_fd, entry.name.c_str());
  }
}

void remove_stale_temp_file(const std::filesystem::path& target) {
  const std::filesystem::path parent = target.parent_path();
  const UniqueFd folder(::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return;
  remove_stale_temp_files_of(folder.get(), target.filename().native());
}

void remove_stale_temp_files_in(int dir_fd) {
  constexpr std::string_view kSuffix = ".json.tmp";
  auto listed = list_folder_entries(dir_fd);
  if (!listed) return;
  for (const FolderEntry& entry : *listed) {
    if (entry.name.ends_with(kSuffix)) remove_stale_temp_file_at(dir_fd, entry.name.c_str());
  }
}

}  // namespace varnex
