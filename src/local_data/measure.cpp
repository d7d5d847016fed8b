// Measuring a folder through the tree walk.
#include <fcntl.h>
#include <sys/stat.h>

#include "local_data/local_data.hpp"
#include "files/file_tree.hpp"
#include "files/folder_listing.hpp"

namespace varnex::local_data {

FolderMeasure measure_open_folder(int fd) {
  FolderMeasure totals;
  std::uint64_t counter = 0;
  // Links and mounts are visited as entries and counted, never entered;
  // folders are counted as they are entered.
  const TreeWalkOptions options{.stop_at_mounts = true, .visit_folders = true, .pass_over_unreadable = true};
  const auto count = [&](const TreeEntry& entry) -> Result<void> {
    if (++counter > kMaxEntriesMeasured) return fail(AppError::execution("measured enough"));
    if (entry.is_link || entry.is_mount || entry.type == std::filesystem::file_type::directory) return {};
    struct stat st {};
    if (::fstatat(entry.folder_fd, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode) ||
        S_ISDIR(st.st_mode)) {
      return {};
    }
    totals.bytes += static_cast<std::uint64_t>(st.st_size);
    totals.files += 1;
    return {};
  };
  // The walk stops at the cap with the totals so far; nothing else fails it.
  (void)walk_tree_at(fd, "", options, count);
  return totals;
}

FolderMeasure measure_folder(const std::filesystem::path& folder) {
  const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return {};
  return measure_open_folder(dir.get());
}

}  // namespace varnex::local_data
