// A FIFO planted where the client expects a file, and a call run against a
// deadline: a reader that blocks on the FIFO fails the test instead of
// hanging it, because the FIFO's other end is then opened to let it go.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <utility>

namespace varnex::testing_support {

// Whatever was at `path` is replaced by a FIFO; its folders are made.
inline void plant_fifo(const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  std::filesystem::remove_all(path);
  if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
}

// A writer that opens and closes at once: a reader blocked opening a FIFO
// at `path` goes on and reads its end. Nothing is written.
inline void release_fifo(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
}

template <class Value>
struct Timed {
  bool in_time = false;  // done before the deadline, without the FIFO's release
  Value value;
};

// `call` on a thread of its own, waited for until `deadline`. A call still
// running then is freed by releasing the FIFO at `fifo` until it ends.
template <class Call>
auto within_deadline(const std::filesystem::path& fifo, Call call,
                     std::chrono::seconds deadline = std::chrono::seconds(20)) -> Timed<decltype(call())> {
  auto done = std::async(std::launch::async, std::move(call));
  const bool in_time = done.wait_for(deadline) == std::future_status::ready;
  while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) release_fifo(fifo);
  return {in_time, done.get()};
}

}  // namespace varnex::testing_support
