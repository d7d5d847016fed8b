/*
 * Looks for a GPU under the given device folder and, finding none, sets the variable that moves
 * the web process's painting to the CPU.
 */
#include "shell/rendering/painting.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>

#include "files/folder_listing.hpp"

namespace varnex::shell {

bool has_gpu_device(const std::filesystem::path& dev) {
  struct stat st {};
  if (::stat((dev / "nvidiactl").c_str(), &st) == 0) return true;
  const UniqueFd dri(::open((dev / "dri").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dri) return false;
  const auto entries = list_folder_entries(dri.get());
  if (!entries) return false;
  for (const FolderEntry& entry : *entries) {
    // The prefix matches a name such as renderD128 but not card0.
    if (entry.name.starts_with("renderD")) return true;
  }
  return false;
}

bool choose_painting(const std::filesystem::path& dev) {
  if (std::getenv(kCpuPaintingVariable) != nullptr) return false;
  if (has_gpu_device(dev)) return false;
  // Overwrite is 0, so setenv would not replace an existing value.
  return ::setenv(kCpuPaintingVariable, "1", 0) == 0;
}

}  // namespace varnex::shell
