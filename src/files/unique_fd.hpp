// The one owner of a system descriptor: a folder, a file, a pipe end, an
// eventfd. Closed when dropped, moved but never copied, so a descriptor is
// closed once, by whoever holds it last.
#pragma once

#include <unistd.h>

#include <utility>

namespace varnex {

class UniqueFd {
 public:
  UniqueFd() = default;
  // Takes `fd` over; -1 (a failed open) holds nothing.
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

  // Closes what is held and takes `fd` over.
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Hands the descriptor to a new owner, who closes it.
  int release() { return std::exchange(fd_, -1); }
  // Closes now, for a writer that must know the close succeeded: ::close's
  // answer (0, or -1 with errno set); 0 when nothing was held.
  int close() { return fd_ >= 0 ? ::close(std::exchange(fd_, -1)) : 0; }

 private:
  int fd_ = -1;
};

}  // namespace varnex
