/*
 * Resolves a program name to a path by checking candidates with stat, without running anything;
 * the first match in list order is returned.
 */
#include "os/find_executable.hpp"

#include <sys/stat.h>

#include <string>

namespace varnex::os {

std::optional<std::filesystem::path> find_executable_on_path(std::string_view name, std::string_view search_path) {
  if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
  struct stat st {};
  if (name.find('/') != std::string_view::npos) {
    const std::string path(name);
    if (::stat(path.c_str(), &st) == 0) return std::filesystem::path(path);
    return std::nullopt;
  }
  std::size_t start = 0;
  // With "/bin", end becomes 4 and start 5, which is past the size and ends the loop.
  while (start <= search_path.size()) {
    std::size_t end = search_path.find(':', start);
    if (end == std::string_view::npos) end = search_path.size();
    const std::string_view folder = search_path.substr(start, end - start);
    start = end + 1;
    if (folder.empty() || folder.front() != '/' || folder.find('\0') != std::string_view::npos) continue;
    std::string candidate(folder);
    if (candidate.back() != '/') candidate += '/';
    candidate += name;
    // Needs a regular file because folders usually carry execute bits too. Any of the three bits
    // counts, whether or not it applies to this user.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0) {
      return std::filesystem::path(candidate);
    }
  }
  return std::nullopt;
}

}  // namespace varnex::os
