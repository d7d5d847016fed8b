// Child processes: started with posix_spawn from an absolute program path and
// an argument vector (never through a shell), each in a process group of its
// own so that a deadline or an abandoned run can end it with everything it
// started. Any thread may start and collect its own children; nothing here
// waits for "any child", so other code's children are never reaped.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "error/app_error.hpp"
#include "files/unique_fd.hpp"

namespace varnex::os {

// (name, value) pairs in order.
using Environment = std::vector<std::pair<std::string, std::string>>;

// The client's own environment, in the order the system gives it.
Environment current_environment();

struct ProcessSpec {
  std::filesystem::path program;                     // absolute; no search is made
  std::vector<std::string> args;                     // after the program itself
  std::optional<Environment> environment{};            // none: the client's own
  std::optional<std::filesystem::path> working_dir{};  // none: the client's own
};

// What becomes of output past a stream's cap. Either way the pipe is still
// read to its end, and the bytes past the cap are dropped, so a child that
// writes on is never blocked on a full pipe.
enum class Overflow : std::uint8_t {
  KeepPrefix,        // keep exactly the first max_bytes bytes
  DropCrossingRead,  // drop the whole read that would pass the cap
};

// The size of one read from a pipe; DropCrossingRead drops at most this much.
inline constexpr std::size_t kPipeReadBytes = 8192;

struct StreamCap {
  std::size_t max_bytes = std::numeric_limits<std::size_t>::max();
  Overflow overflow = Overflow::KeepPrefix;
};

struct RunLimits {
  StreamCap out{};
  StreamCap err{};
  // One deadline over reading both streams and waiting for the exit,
  // counted from the start of collect(). None: wait as long as it takes.
  std::optional<std::chrono::milliseconds> timeout{};
  // How long to wait for a killed child to be reaped before leaving that to
  // a background thread.
  std::chrono::milliseconds kill_grace{5000};
  // Asked to stop (the client is closing): the process group is killed at
  // once, as on the deadline.
  std::stop_token stop{};
};

struct ExitStatus {
  int code = 0;    // the exit code, or 128 + the signal for a signal death
  int signal = 0;  // the signal that ended the child, 0 for a normal exit
};

struct CapturedStream {
  std::string bytes;
  bool overflowed = false;  // output passed the cap
};

struct ProcessOutcome {
  // How the child ended by itself; none when the deadline came first and it
  // was killed.
  std::optional<ExitStatus> exit;
  // The deadline passed before the child had exited and both streams had
  // ended (a descendant holding a pipe open counts); the process group was
  // killed.
  bool timed_out = false;
  // The stop was requested before the end; the process group was killed.
  bool stopped = false;
  CapturedStream out;
  CapturedStream err;
};

// A started child whose standard input is /dev/null and whose standard
// output and error are pipes to the client. Destroying one that has not
// been collected kills its process group and reaps it.
class ChildProcess {
 public:
  // Fails, with the system's text, when the program cannot be started: not
  // found, not executable, a working folder that cannot be entered, an
  // argument or variable the system cannot pass.
  static Result<ChildProcess> start(const ProcessSpec& spec);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }

  // Reads both streams concurrently to their ends, waits for the exit and
  // reaps the child, all within the deadline; on the deadline kills the
  // whole process group. Fails only when waiting itself fails. Once per
  // child.
  Result<ProcessOutcome> collect(const RunLimits& limits);

 private:
  ChildProcess(pid_t pid, UniqueFd out_fd, UniqueFd err_fd, UniqueFd pid_fd)
      : pid_(pid), out_fd_(std::move(out_fd)), err_fd_(std::move(err_fd)), pid_fd_(std::move(pid_fd)) {}
  void release();
  void kill_and_reap(std::chrono::milliseconds grace);

  pid_t pid_ = -1;
  UniqueFd out_fd_;
  UniqueFd err_fd_;
  UniqueFd pid_fd_;
  bool reaped_ = false;
};

// start() and collect() in one call, for callers that treat a failure to
// start like any other failure.
Result<ProcessOutcome> run_process(const ProcessSpec& spec, const RunLimits& limits);

// Adds O_NONBLOCK to a descriptor's status flags and keeps the others; the
// reading ends of a child's pipes get it before the child starts. Fails,
// with the system's text, when the flags cannot be read or set (a closed
// descriptor, one opened only as a path).
Result<void> set_nonblocking(int fd);

// Starts a program that outlives the call (an editor, an opener): in a new
// session, with /dev/null as all three standard streams; a background
// thread reaps it when it ends. Fails, with the system's text, when it
// cannot be started.
Result<void> start_detached(const ProcessSpec& spec);

}  // namespace varnex::os
