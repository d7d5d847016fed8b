// A bind mount for the duration of a test (root only), taken away again
// with the test. `made` is false when the system refused it; a test that
// needs one skips then, and fails under CI=true, where it must be possible.
#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/ci.hpp"

namespace varnex::testing_support {

class BindMount {
 public:
  BindMount(const std::filesystem::path& source, const std::filesystem::path& at) : at_(at) {
    std::filesystem::create_directories(at);
    made_ = ::mount(source.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) == 0;
    if (!made_) why_ = std::strerror(errno);
  }
  BindMount(const BindMount&) = delete;
  BindMount& operator=(const BindMount&) = delete;
  ~BindMount() {
    if (made_) ::umount2(at_.c_str(), MNT_DETACH);
  }

  bool made() const { return made_; }
  const std::string& why() const { return why_; }

 private:
  std::filesystem::path at_;
  bool made_ = false;
  std::string why_;
};

// Whether a missing bind mount fails the test (see ci.hpp).
inline bool running_in_ci() { return under_ci(); }

}  // namespace varnex::testing_support

// Inside a test: a bind mount of `source` at `at` named `name`, or the test
// skips (fails under CI=true) when it cannot be made.
#define VARNEX_BIND_MOUNT_OR_SKIP(name, source, at)                                   \
  ::varnex::testing_support::BindMount name((source), (at));                          \
  if (!name.made()) VARNEX_SKIP_UNLESS_CI("no bind mount (needs root): " << name.why())
