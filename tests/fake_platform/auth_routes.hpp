// Sign-in helpers for suites that talk to the fake platform: environment
// overrides, the account service's token renewal and the desktop code
// exchange as scripted routes, and a signed-in process state.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnex::fake {

// Sets (or, with none, unsets) environment variables for its lifetime.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(std::string_view name, std::optional<std::string> value) { set(name, std::move(value)); }
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  ScopedEnv& set(std::string_view name, std::optional<std::string> value) {
    const std::string key(name);
    const char* old = std::getenv(key.c_str());
    saved_.emplace_back(key, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
      ::setenv(key.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(key.c_str());
    }
    return *this;
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace varnex::fake
