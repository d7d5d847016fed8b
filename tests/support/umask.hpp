// The usual umask for one test, the old one put back after it, and the
// permission bits of what a test finds on disk.
#pragma once

#include <sys/stat.h>

#include <filesystem>

namespace varnex::testing_support {

class Umask {
 public:
  explicit Umask(mode_t mask) : saved_(::umask(mask)) {}
  ~Umask() { ::umask(saved_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t saved_;
};

// The entry's own permission bits (a link is not followed); 0 when missing.
inline mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

}  // namespace varnex::testing_support
