// Real project trees in a temporary folder for the scan tests, and the scan's
// lists written one line per item so a case reads as its expected listing.
#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "collect/scan.hpp"
#include "support/temp_dir.hpp"

namespace varnex::collect::testing {

class Tree {
 public:
  explicit Tree(const std::string& root_name = "project") {
    std::filesystem::create_directory(tmp_ / root_name);
    root_ = std::filesystem::canonical(tmp_ / root_name);
  }

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path operator/(const std::string& rel) const { return root_ / rel; }

  // A file with its folders; a trailing "/" makes a folder instead.
  void add(const std::string& rel, const std::string& bytes = "x") const {
    const std::filesystem::path path = root_ / rel;
    if (rel.ends_with('/')) {
      std::filesystem::create_directories(path);
      return;
    }
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  void link(const std::string& rel, const std::string& target) const {
    std::filesystem::create_directories((root_ / rel).parent_path());
    std::filesystem::create_symlink(target, root_ / rel);
  }
  void fifo(const std::string& rel) const {
    if (::mkfifo((root_ / rel).c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  }
  void socket(const std::string& rel) const {
    const std::string path = (root_ / rel).string();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) throw std::runtime_error("socket path too long");
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
      throw std::runtime_error("bind failed");
    }
    ::close(fd);
  }
  // Folders one inside the other, made part by part so the whole path may
  // be longer than the system takes at once; a file "f" in the last.
  void deep(const std::vector<std::string>& parts) const {
    int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY);
    for (const auto& part : parts) {
      ::mkdirat(fd, part.c_str(), 0755);
      const int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY);
      ::close(fd);
      fd = next;
      if (fd < 0) throw std::runtime_error("deep folder failed");
    }
    const int file = ::openat(fd, "f", O_WRONLY | O_CREAT, 0644);
    ::close(file);
    ::close(fd);
  }

 private:
  testing_support::TempDir tmp_;
  std::filesystem::path root_;
};

// "F path size", then "S path reason[ | detail]", then "A path".
inline std::vector<std::string> listing_lines(const ScanLists& lists) {
  std::vector<std::string> out;
  for (const auto& f : lists.files) out.push_back(fmt::format("F {} {}", f.path, f.size));
  for (const auto& s : lists.skipped) {
    out.push_back(s.detail ? fmt::format("S {} {} | {}", s.path, s.reason, *s.detail)
                           : fmt::format("S {} {}", s.path, s.reason));
  }
  for (const auto& a : lists.attribute_paths) out.push_back("A " + a);
  return out;
}

inline std::vector<std::string> scan_lines(const Tree& tree, std::size_t max_entries = kCollectMaxEntries,
                                           std::size_t max_depth = kCollectMaxDepth) {
  auto scanned = scan_project(tree.root(), max_entries, max_depth);
  if (!scanned) return {"error " + scanned.error().message};
  return listing_lines(*scanned);
}

}  // namespace varnex::collect::testing
