// A folder outside the client's own that no command may reach, and the
// swap the folder-step tests make at a chosen step: a folder moved aside and
// a link to the outside folder put in its place.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "support/files.hpp"

namespace varnex::testing_support {

using TreeSnapshot = std::map<std::string, std::string>;

// Every entry below `root`, links never followed: its permission bits and
// kind, a file's content, a link's target.
inline TreeSnapshot snapshot_tree(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  TreeSnapshot out;
  if (!fs::exists(fs::symlink_status(root))) return out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    struct stat st {};
    ::lstat(it->path().c_str(), &st);
    std::string what = std::to_string(st.st_mode);
    if (S_ISLNK(st.st_mode)) what += " -> " + fs::read_symlink(it->path()).string();
    if (S_ISREG(st.st_mode)) what += " " + slurp(it->path());
    out[fs::relative(it->path(), root).string()] = what;
  }
  return out;
}

// Moves whatever is at `place` to `aside` (nothing there: nothing moved)
// and puts a link to `target` in its place.
inline void swap_for_link(const std::filesystem::path& place, const std::filesystem::path& aside,
                          const std::filesystem::path& target) {
  namespace fs = std::filesystem;
  if (fs::exists(fs::symlink_status(place))) fs::rename(place, aside);
  fs::create_directory_symlink(target, place);
}

// One row of a swap table: at the step `at` (a path below the task folder,
// "" for itself), `swapped` (below the task folder, "" for itself) is moved
// aside and a link to the outside folder put in its place.
struct SwapCase {
  const char* name;
  std::string at;
  std::string swapped;
  std::string error;   // the failure's full message; "" for success
  std::string landed;  // where the chosen file was written, below the temporary folder; "" nowhere
};

// A step hook that makes that swap the first time it is called with `at`.
inline std::function<void(const std::string&)> swap_at_step(std::string at, std::filesystem::path place,
                                                            std::filesystem::path aside,
                                                            std::filesystem::path target) {
  auto done = std::make_shared<bool>(false);
  return [=](const std::string& step) {
    if (*done || step != at) return;
    *done = true;
    swap_for_link(place, aside, target);
  };
}

}  // namespace varnex::testing_support
