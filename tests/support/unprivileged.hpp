// Permission checks as an ordinary user sees them. Root may read and list
// any folder, so where the test runs as root (as in CI) the check runs in a
// forked child that has dropped to the unprivileged user "nobody" first; it
// never skips.
#pragma once

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

namespace varnex::testing_support {

inline constexpr uid_t kNobody = 65534;

// `folder` and every folder above it made searchable and listable for all,
// so that the unprivileged user reaches what lies below.
inline void open_to_everyone(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  const auto open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                    fs::perms::others_exec;
  std::error_code ignored;  // a folder above that is not ours is open enough already
  for (fs::path at = folder; at.has_relative_path(); at = at.parent_path()) {
    fs::permissions(at, open, fs::perm_options::add, ignored);
  }
}

// Everything below `root` made readable for all (folders searchable too).
inline void readable_for_everyone(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  open_to_everyone(root);
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_symlink()) continue;
    const auto read = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    fs::permissions(entry.path(), entry.is_directory() ? read | fs::perms::owner_exec | fs::perms::group_exec |
                                                             fs::perms::others_exec
                                                       : read,
                    fs::perm_options::add);
  }
}

// `root` and everything below it given to the unprivileged user when the
// test runs as root, so that the child may change it as its owner would.
inline void hand_to_unprivileged(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  if (::geteuid() != 0) return;
  (void)::lchown(root.c_str(), kNobody, kNobody);
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    (void)::lchown(entry.path().c_str(), kNobody, kNobody);
  }
}

// What `body` answers, run in a child process as "nobody" when this process
// is root and as this user otherwise; "child failed: …" when the child could
// not drop its privileges or answer.
inline std::string run_unprivileged(const std::function<std::string()>& body) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "child failed: no pipe";
  const pid_t pid = ::fork();
  if (pid < 0) return "child failed: no fork";
  if (pid == 0) {
    ::close(pipe_fds[0]);
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
         ::setresuid(kNobody, kNobody, kNobody) != 0)) {
      ::_exit(2);
    }
    const std::string text = body();
    const ssize_t written = ::write(pipe_fds[1], text.data(), text.size());
    ::_exit(written == static_cast<ssize_t>(text.size()) ? 0 : 3);
  }
  ::close(pipe_fds[1]);
  std::string out;
  char buf[512];
  for (ssize_t r; (r = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(r));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed: status " + std::to_string(status);
  return out;
}

}  // namespace varnex::testing_support
