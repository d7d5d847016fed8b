// An open folder and the listing of its entries, read straight from the
// system: the walks list hundreds of folders, and each library call costs
// more than the work on the names it returns.
#pragma once

#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace varnex {

// An open folder, closed when dropped.
class FolderFd {
 public:
  FolderFd() = default;
  explicit FolderFd(int fd) : fd_(fd) {}
  FolderFd(FolderFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FolderFd& operator=(FolderFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  FolderFd(const FolderFd&) = delete;
  FolderFd& operator=(const FolderFd&) = delete;
  ~FolderFd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  void reset();
  int fd_ = -1;
};

struct FolderEntry {
  std::string name;  // the bytes as the system gives them
  unsigned char type = 0;  // the listing's DT_* type; DT_UNKNOWN when it gave none
};

// Every entry of the open folder `fd` but "." and "..", in the system's
// order; the system error of a failed read.
std::expected<std::vector<FolderEntry>, int> list_folder_entries(int fd);

}  // namespace varnex
