// An application data folder in a temporary folder with the session module's
// states over it, for the session suites; the file helpers come with it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "records/json/json.hpp"
#include "session/session_core.hpp"
#include "session/session_files.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace varnex::testing_support {

inline std::string golden(const std::string& relative) {
  return slurp(std::filesystem::path(VARNEX_SOURCE_DIR) / "tests" / relative);
}

struct SessionFixture {
  TempDir dir;
  SystemClock clock;
  session::SessionCore core{clock};
  std::optional<std::string> user = "user-1";

  SessionFixture() {
    core.state.set_user_source([this] { return user; });
  }
  std::filesystem::path app_data() const { return dir.path(); }
  std::filesystem::path sessions() const { return dir.path() / "sessions"; }
  std::filesystem::path workspace(const std::string& id = "s1") const { return sessions() / id; }

  void init() { session::init_session_state(core.state, core.recovery, core.sync, app_data()); }

  // An active session over a workspace folder that exists.
  void activate(const std::string& id = "s1") {
    core.state.set_app_data(app_data());
    core.state.mark_initialized();
    std::filesystem::create_directories(workspace(id) / ".varnex");
    core.state.update([&](session::SessionFields& f) {
      f.status = session::SessionStatus::active;
      f.platform_session_id = id;
      f.workspace_root = workspace(id);
    });
  }
};

// The lock file's record, read as a test reads it.
inline std::optional<session::LockFile> read_lock(const std::filesystem::path& path) {
  auto lock = json::read_json<session::LockFile>(slurp(path));
  if (!lock) return std::nullopt;
  return std::move(*lock);
}

// What a live client holds: the state folder's lock and the lock file's, as
// a client does, or the file's alone, as a client from before the folder's
// lock does.
enum class HeldLock { folder_and_file, file_only };

// Another process holding something for as long as it lives: a child that
// runs `take` (true once it holds it; what it holds must outlive the call),
// says so through a pipe and waits until it is killed. The constructor
// returns once it holds it.
class ForkedHolder {
 public:
  explicit ForkedHolder(const std::function<bool()>& take) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      if (!take()) ::_exit(1);
      (void)!::write(ready[1], "x", 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char got = 0;
    const bool held = ::read(ready[0], &got, 1) == 1;
    ::close(ready[0]);
    if (!held) {
      end();
      throw std::runtime_error("the forked holder did not take what it holds");
    }
  }
  ~ForkedHolder() { end(); }
  ForkedHolder(const ForkedHolder&) = delete;
  ForkedHolder& operator=(const ForkedHolder&) = delete;

  pid_t pid() const { return pid_; }
  void end() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// Another live client holding a session's lock: a child process that
// writes the lock file with its own pid, takes the kernel's locks as a
// client does, says so through a pipe and waits until it is killed. The
// constructor returns once the lock is held.
class LiveLockHolder {
 public:
  explicit LiveLockHolder(const std::filesystem::path& lock_path, HeldLock holds = HeldLock::folder_and_file)
      : holder_((std::filesystem::create_directories(lock_path.parent_path()), take(lock_path, holds))) {}

  pid_t pid() const { return holder_.pid(); }
  // Kills the holder and waits until it is gone: its lock goes with it.
  void end() { holder_.end(); }
  std::string lock_text() const { return lock_text_of(holder_.pid()); }

 private:
  static std::string lock_text_of(pid_t pid) {
    return R"({"pid":)" + std::to_string(pid) + R"(,"started_at":"2001-01-01T00:00:00+00:00","app_version":"0.2.1"})";
  }
  static std::function<bool()> take(const std::filesystem::path& lock_path, HeldLock holds) {
    return [lock_path, holds] {
      const std::string text = lock_text_of(::getpid());
      if (holds == HeldLock::folder_and_file) {
        const int folder = ::open(lock_path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0 || ::flock(folder, LOCK_EX | LOCK_NB) != 0) return false;
      }
      const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      return fd >= 0 && ::ftruncate(fd, 0) == 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size()) &&
             ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
    };
  }

  ForkedHolder holder_;
};

// Another program appending to the file at `path` (the session's event log):
// it holds the file's appenders' lock (flock) until it ends.
inline std::function<bool()> holds_appenders_lock(const std::filesystem::path& path) {
  return [path] {
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    return fd >= 0 && ::flock(fd, LOCK_EX) == 0;
  };
}

// What a backup restore or a sync tool leaves at the lock's name while its
// holder runs: the holder's lock stays on a file that no longer has it.
enum class ReplacedLock { symbolic_link, fifo, copy };

struct LockReplacement {
  const char* name;
  ReplacedLock how;
};
inline constexpr LockReplacement kLockReplacements[] = {
    {"a symbolic link", ReplacedLock::symbolic_link},
    {"a FIFO", ReplacedLock::fifo},
    {"a copy of the file", ReplacedLock::copy},
};

// Puts `how` in place of the lock file at `lock_path`; the link leads to a
// copy beside the state folder.
inline void replace_lock(const std::filesystem::path& lock_path, ReplacedLock how) {
  namespace fs = std::filesystem;
  const fs::path copy = lock_path.parent_path().parent_path() / "lock.copy";
  fs::copy_file(lock_path, copy, fs::copy_options::overwrite_existing);
  switch (how) {
    case ReplacedLock::symbolic_link:
      fs::remove(lock_path);
      fs::create_symlink(copy, lock_path);
      break;
    case ReplacedLock::fifo:
      fs::remove(lock_path);
      if (::mkfifo(lock_path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
      break;
    case ReplacedLock::copy: fs::rename(copy, lock_path); break;
  }
}

}  // namespace varnex::testing_support
