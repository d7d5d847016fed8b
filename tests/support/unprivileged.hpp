// Running part of a test as an unprivileged user, so a check that only
// holds for one (a folder its owner cannot read) runs as root too, which is
// how CI runs. The part runs in a forked child; when the test runs as root,
// the child first takes the identity of the user "nobody".
#pragma once

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "support/hang.hpp"

namespace varnex::testing_support {

// The user a root test hands its tree to, or nullopt when there is none.
inline std::optional<std::pair<uid_t, gid_t>> nobody() {
  const passwd* user = ::getpwnam("nobody");
  if (user == nullptr) return std::nullopt;
  return std::pair{user->pw_uid, user->pw_gid};
}

// Hands `tree` (and everything in it) to "nobody" when running as root, so
// that user owns what the child will touch. Returns false when it could not.
inline bool give_to_unprivileged_user(const std::filesystem::path& tree) {
  if (::geteuid() != 0) return true;
  const auto user = nobody();
  if (!user) return false;
  if (::lchown(tree.c_str(), user->first, user->second) != 0) return false;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(tree)) {
    if (::lchown(entry.path().c_str(), user->first, user->second) != 0) return false;
  }
  return true;
}

// Runs `part` in a forked child as an unprivileged user (as "nobody" when
// the test runs as root) and returns its exit code; a code of 100 or more
// tells a failure of the set-up: 100 no such user, 101 the identity was
// refused, 102 the child did not end within the bound (it is killed).
// `part` must only compute and return: the child leaves by _exit, so no
// test assertion of the child counts.
inline int run_unprivileged(const std::function<int()>& part) {
  const auto user = nobody();
  const pid_t child = ::fork();
  if (child == 0) {
    if (::geteuid() == 0) {
      if (!user) ::_exit(100);
      if (::setgroups(0, nullptr) != 0 || ::setresgid(user->second, user->second, user->second) != 0 ||
          ::setresuid(user->first, user->first, user->first) != 0) {
        ::_exit(101);
      }
    }
    ::_exit(part());
  }
  if (child < 0) return 101;
  int status = 0;
  const bool ended = wait_until([&] { return ::waitpid(child, &status, WNOHANG) == child; });
  if (!ended) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return 102;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace varnex::testing_support
