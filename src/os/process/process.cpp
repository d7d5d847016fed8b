#include "os/process/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <system_error>
#include <thread>

extern char** environ;

namespace varnex::os {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Reads per wake-up from one pipe before the deadline is looked at again, so
// a child that writes without pause cannot keep the loop to itself.
constexpr int kReadsPerWakeup = 16;
// Without a pidfd the exit is noticed by asking at this interval.
constexpr int kExitPollMs = 20;

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// The argument and environment vectors as the system takes them. The
// strings are owned here; the pointer vectors point into them.
struct SpawnVectors {
  std::string program;
  std::vector<std::string> strings;
  std::vector<char*> argv;
  std::vector<char*> envp;
  char** env = environ;
};

Result<void> build_vectors(const ProcessSpec& spec, SpawnVectors& v) {
  v.program = spec.program.string();
  if (!spec.program.is_absolute()) return fail(AppError::io("the program path is not absolute: " + v.program));
  if (has_nul(v.program)) return fail(AppError::io("the program path holds a NUL byte"));
  // Reserved first so that pointers into the strings stay valid.
  v.strings.reserve(1 + spec.args.size() + (spec.environment ? spec.environment->size() : 0));
  v.strings.push_back(v.program);
  for (const std::string& a : spec.args) {
    if (has_nul(a)) return fail(AppError::io("an argument holds a NUL byte"));
    v.strings.push_back(a);
  }
  const std::size_t arg_count = v.strings.size();
  if (spec.environment) {
    for (const auto& [name, value] : *spec.environment) {
      if (name.empty() || name.find('=') != std::string::npos || has_nul(name) || has_nul(value)) {
        return fail(AppError::io("an environment variable name or value cannot be passed: " + name));
      }
      v.strings.push_back(name + "=" + value);
    }
  }
  for (std::size_t i = 0; i < v.strings.size(); ++i) {
    (i < arg_count ? v.argv : v.envp).push_back(v.strings[i].data());
  }
  v.argv.push_back(nullptr);
  if (spec.environment) {
    v.envp.push_back(nullptr);
    v.env = v.envp.data();
  }
  return {};
}

// posix_spawn's attribute and file-action objects, destroyed on every path.
struct SpawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Starts the program. glibc's posix_spawn reports a failed exec (and a
// failed chdir) as its own return value, through the memory it shares with
// the child until the exec, so a program that cannot run never looks like
// one that exited with 127.
Result<pid_t> spawn(const ProcessSpec& spec, bool detached, int out_w, int err_w) {
  SpawnVectors v;
  if (auto r = build_vectors(spec, v); !r) return fail(r.error());
  std::string dir;
  if (spec.working_dir) {
    dir = spec.working_dir->string();
    if (has_nul(dir)) return fail(AppError::io("the working folder holds a NUL byte"));
  }

  SpawnSetup s;
  int rc = posix_spawn_file_actions_addopen(&s.actions, 0, "/dev/null", O_RDONLY, 0);
  if (detached) {
    if (rc == 0) rc = posix_spawn_file_actions_addopen(&s.actions, 1, "/dev/null", O_WRONLY, 0);
    if (rc == 0) rc = posix_spawn_file_actions_addopen(&s.actions, 2, "/dev/null", O_WRONLY, 0);
  } else {
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&s.actions, out_w, 1);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&s.actions, err_w, 2);
  }
  // Descriptors another thread opened without close-on-exec stay with us.
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&s.actions, 3);
  if (rc == 0 && spec.working_dir) rc = posix_spawn_file_actions_addchdir_np(&s.actions, dir.c_str());

  // A clean signal state: nothing blocked, nothing the client ignores (such
  // as SIGPIPE) left ignored in the child.
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  flags |= detached ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP;
  if (rc == 0) rc = posix_spawnattr_setflags(&s.attr, flags);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&s.attr, &none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&s.attr, &all);
  if (rc == 0 && !detached) rc = posix_spawnattr_setpgroup(&s.attr, 0);
  if (rc != 0) return fail(io_error_from_errno(rc));

  pid_t pid = -1;
  rc = posix_spawn(&pid, v.program.c_str(), &s.actions, &s.attr, v.argv.data(), v.env);
  if (rc != 0) return fail(io_error_from_errno(rc));
  return pid;
}

void reap_in_background(pid_t pid) {
  try {
    std::thread([pid] {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the child stays a zombie until the client exits.
  }
}

ExitStatus status_from(const siginfo_t& si) {
  if (si.si_code == CLD_EXITED) return ExitStatus{si.si_status, 0};
  return ExitStatus{128 + si.si_status, si.si_status};
}

void keep(CapturedStream& c, const StreamCap& cap, const char* data, std::size_t n) {
  if (c.overflowed) return;
  if (n <= cap.max_bytes - c.bytes.size()) {
    c.bytes.append(data, n);
    return;
  }
  c.overflowed = true;
  if (cap.overflow == Overflow::KeepPrefix) c.bytes.append(data, cap.max_bytes - c.bytes.size());
}

// Reads what the pipe holds; closes it at its end. A read error ends the
// stream with what was read so far.
void drain(UniqueFd& fd, CapturedStream& c, const StreamCap& cap) {
  char block[kPipeReadBytes];
  for (int i = 0; i < kReadsPerWakeup; ++i) {
    const ssize_t n = ::read(fd.get(), block, sizeof block);
    if (n > 0) {
      keep(c, cap, block, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    fd.reset();
    return;
  }
}

}  // namespace

Environment current_environment() {
  Environment env;
  for (char** p = environ; p != nullptr && *p != nullptr; ++p) {
    std::string_view entry(*p);
    const std::size_t eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    env.emplace_back(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
  }
  return env;
}

Result<void> set_nonblocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags == -1 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return fail(io_error_from_errno(errno));
  return {};
}

namespace {

// Both ends of a new pipe, closed on exec.
Result<std::pair<UniqueFd, UniqueFd>> open_pipe() {
  int ends[2] = {-1, -1};
  if (::pipe2(ends, O_CLOEXEC) != 0) return fail(io_error_from_errno(errno));
  return std::pair(UniqueFd(ends[0]), UniqueFd(ends[1]));
}

}  // namespace

Result<ChildProcess> ChildProcess::start(const ProcessSpec& spec) {
  auto out = open_pipe();
  if (!out) return fail(out.error());
  auto err = open_pipe();
  if (!err) return fail(err.error());
  // The reading ends only (the child's ends stay blocking), before the
  // child starts: a blocking read end would stall the drain loop on one
  // stream while the other fills, so a failure here starts nothing.
  Result<void> reading = set_nonblocking(out->first.get());
  if (reading) reading = set_nonblocking(err->first.get());
  if (!reading) return fail(reading.error());
  Result<pid_t> pid = spawn(spec, false, out->second.get(), err->second.get());
  out->second.reset();
  err->second.reset();
  if (!pid) return fail(pid.error());
  // Without pidfds (old kernels, some sandboxes) the exit is polled for.
  // (glibc's own wrapper is declared without C linkage, hence the syscall.)
  UniqueFd pid_fd(static_cast<int>(::syscall(SYS_pidfd_open, *pid, 0)));
  return ChildProcess(*pid, std::move(out->first), std::move(err->first), std::move(pid_fd));
}

ChildProcess::ChildProcess(ChildProcess&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)),
      out_fd_(std::move(o.out_fd_)),
      err_fd_(std::move(o.err_fd_)),
      pid_fd_(std::move(o.pid_fd_)),
      reaped_(std::exchange(o.reaped_, false)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& o) noexcept {
  if (this != &o) {
    if (pid_ > 0 && !reaped_) kill_and_reap(RunLimits{}.kill_grace);
    release();
    pid_ = std::exchange(o.pid_, -1);
    out_fd_ = std::move(o.out_fd_);
    err_fd_ = std::move(o.err_fd_);
    pid_fd_ = std::move(o.pid_fd_);
    reaped_ = std::exchange(o.reaped_, false);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !reaped_) kill_and_reap(RunLimits{}.kill_grace);
  release();
}

void ChildProcess::release() {
  out_fd_.reset();
  err_fd_.reset();
  pid_fd_.reset();
}

void ChildProcess::kill_and_reap(std::chrono::milliseconds grace) {
  // The child leads its group, and is not reaped yet, so the group id cannot
  // have passed to another process. The child itself is named as well in
  // case it left the group.
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  const auto until = SteadyClock::now() + grace;
  for (;;) {
    const pid_t r = ::waitpid(pid_, nullptr, WNOHANG);
    if (r == pid_ || (r < 0 && errno != EINTR)) {
      reaped_ = true;
      return;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - SteadyClock::now()).count();
    if (left <= 0) break;
    if (pid_fd_) {
      pollfd p{pid_fd_.get(), POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left));
    } else {
      ::usleep(10 * 1000);
    }
  }
  reap_in_background(pid_);
  reaped_ = true;
}

Result<ProcessOutcome> ChildProcess::collect(const RunLimits& limits) {
  if (pid_ <= 0 || reaped_) return fail(AppError::io("the child process has been collected already"));
  const std::optional<SteadyClock::time_point> deadline =
      limits.timeout ? std::optional(SteadyClock::now() + *limits.timeout) : std::nullopt;
  ProcessOutcome outcome;
  std::optional<ExitStatus> exited;
  // A stop request wakes the poll below through this descriptor. Declared
  // before the callback, so the callback is gone before the descriptor
  // closes: no write may race the close.
  UniqueFd stop_fd;
  std::optional<std::stop_callback<std::function<void()>>> on_stop;
  if (limits.stop.stop_possible()) {
    stop_fd.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (stop_fd) {
      on_stop.emplace(limits.stop, std::function<void()>([fd = stop_fd.get()] {
                        const std::uint64_t one = 1;
                        (void)!::write(fd, &one, sizeof one);
                      }));
    }
  }

  for (;;) {
    if (limits.stop.stop_requested()) {
      outcome.stopped = true;
      break;
    }
    if (!exited) {
      siginfo_t si{};
      if (::waitid(P_PID, static_cast<id_t>(pid_), &si, WEXITED | WNOHANG | WNOWAIT) != 0) {
        if (errno == EINTR) continue;
        return fail(io_error_from_errno(errno));
      }
      if (si.si_pid == pid_) exited = status_from(si);
    }
    if (exited && !out_fd_ && !err_fd_) break;

    int wait_ms = -1;
    if (deadline) {
      const auto left = *deadline - SteadyClock::now();
      if (left <= SteadyClock::duration::zero()) {
        outcome.timed_out = true;
        break;
      }
      wait_ms = static_cast<int>(std::min<std::int64_t>(
          std::chrono::ceil<std::chrono::milliseconds>(left).count(), std::numeric_limits<int>::max()));
    }
    pollfd fds[4];
    nfds_t n = 0;
    if (stop_fd) fds[n++] = pollfd{stop_fd.get(), POLLIN, 0};
    if (out_fd_) fds[n++] = pollfd{out_fd_.get(), POLLIN, 0};
    if (err_fd_) fds[n++] = pollfd{err_fd_.get(), POLLIN, 0};
    if (!exited) {
      if (pid_fd_) fds[n++] = pollfd{pid_fd_.get(), POLLIN, 0};
      else wait_ms = wait_ms < 0 ? kExitPollMs : std::min(wait_ms, kExitPollMs);
    }
    if (::poll(fds, n, wait_ms) < 0) {
      if (errno == EINTR) continue;
      return fail(io_error_from_errno(errno));
    }
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == out_fd_.get()) drain(out_fd_, outcome.out, limits.out);
      else if (fds[i].fd == err_fd_.get()) drain(err_fd_, outcome.err, limits.err);
    }
  }

  if (outcome.timed_out || outcome.stopped) {
    kill_and_reap(limits.kill_grace);
  } else {
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }
  release();
  outcome.exit = exited;
  return outcome;
}

Result<ProcessOutcome> run_process(const ProcessSpec& spec, const RunLimits& limits) {
  Result<ChildProcess> child = ChildProcess::start(spec);
  if (!child) return fail(child.error());
  return child->collect(limits);
}

Result<void> start_detached(const ProcessSpec& spec) {
  Result<pid_t> pid = spawn(spec, true, -1, -1);
  if (!pid) return fail(pid.error());
  reap_in_background(*pid);
  return {};
}

}  // namespace varnex::os
