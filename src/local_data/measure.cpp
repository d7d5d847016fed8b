// Walking a folder to measure it, without recursion.
#include <dirent.h>
#include <sys/stat.h>

#include <memory>
#include <string_view>
#include <vector>

#include "local_data/local_data.hpp"

namespace varnex::local_data {

FolderMeasure measure_folder(const std::filesystem::path& folder) {
  FolderMeasure totals;
  std::uint64_t counter = 0;
  std::vector<std::filesystem::path> stack{folder};
  while (!stack.empty()) {
    const std::filesystem::path dir = std::move(stack.back());
    stack.pop_back();
    std::unique_ptr<DIR, int (*)(DIR*)> handle(::opendir(dir.c_str()), &::closedir);
    if (!handle) continue;
    struct stat own {};
    if (::fstat(::dirfd(handle.get()), &own) != 0) continue;
    while (const dirent* entry = ::readdir(handle.get())) {
      const std::string_view name(entry->d_name);
      if (name == "." || name == "..") continue;
      if (++counter > kMaxEntriesMeasured) return totals;
      const std::filesystem::path path = dir / name;
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
      if (S_ISDIR(st.st_mode)) {
        // A mount point is another file system's business, like a link.
        if (st.st_dev == own.st_dev) stack.push_back(path);
        continue;
      }
      totals.bytes += static_cast<std::uint64_t>(st.st_size);
      totals.files += 1;
    }
  }
  return totals;
}

}  // namespace varnex::local_data
