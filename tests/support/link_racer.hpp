// What another process of the same user can do to a save: rename a link to
// an outside file over a name the client writes, again and again, from its
// own thread, while the save runs. A hard or a symbolic link, made under a
// scratch name in the same folder and renamed over each name aimed at.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/planted_link.hpp"

namespace varnex::testing_support {

class LinkRacer {
 public:
  LinkRacer(std::filesystem::path outside, PlantedLink kind) : outside_(std::move(outside)), kind_(kind) {
    thread_ = std::thread([this] { run(); });
  }
  ~LinkRacer() {
    {
      const std::lock_guard hold(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  LinkRacer(const LinkRacer&) = delete;
  LinkRacer& operator=(const LinkRacer&) = delete;

  // Plants at `name` of the open folder `dir_fd` too from now on. With
  // `first`, returns only once a link has been renamed over it.
  void aim(int dir_fd, std::string name, bool first = false) {
    std::unique_lock hold(mutex_);
    aims_.emplace_back(dir_fd, std::move(name));
    const std::uint64_t wanted = started_ + 1;
    changed_.notify_all();
    if (first) changed_.wait(hold, [&] { return finished_ >= wanted; });
  }

  // Plants nowhere any more, once the round under way has ended; what it
  // planted last stays where it is.
  void hold_still() {
    std::unique_lock hold(mutex_);
    aims_.clear();
    changed_.wait(hold, [&] { return finished_ == started_; });
  }

  std::uint64_t rounds() const {
    const std::lock_guard hold(mutex_);
    return finished_;
  }

 private:
  void run() {
    const std::string scratch = ".raced-link";
    for (;;) {
      std::vector<std::pair<int, std::string>> aims;
      {
        std::unique_lock hold(mutex_);
        changed_.wait(hold, [&] { return stopping_ || !aims_.empty(); });
        if (stopping_) return;
        aims = aims_;
        ++started_;
      }
      for (const auto& [dir_fd, name] : aims) {
        (void)::unlinkat(dir_fd, scratch.c_str(), 0);
        const int made = kind_ == PlantedLink::Hard
                             ? ::linkat(AT_FDCWD, outside_.c_str(), dir_fd, scratch.c_str(), 0)
                             : ::symlinkat(outside_.c_str(), dir_fd, scratch.c_str());
        if (made == 0) (void)::renameat(dir_fd, scratch.c_str(), dir_fd, name.c_str());
      }
      {
        const std::lock_guard hold(mutex_);
        ++finished_;
      }
      changed_.notify_all();
    }
  }

  const std::filesystem::path outside_;
  const PlantedLink kind_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<int, std::string>> aims_;
  std::uint64_t started_ = 0;
  std::uint64_t finished_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace varnex::testing_support
