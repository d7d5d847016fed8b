// Sign-in helpers for suites that talk to the fake platform: environment
// overrides, the account service's token renewal and the desktop code
// exchange as scripted routes, and a signed-in process state.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "auth/auth.hpp"
#include "config/desktop_config.hpp"
#include "fake_platform/fake_platform.hpp"
#include "os/credential_store_memory.hpp"
#include "util/clock.hpp"
#include "version/version_check.hpp"

namespace varnex::fake {

inline constexpr std::string_view kRefreshTarget = "/auth/v1/token?grant_type=refresh_token";
inline constexpr std::string_view kExchangePath = "/api/auth/desktop/exchange";
inline constexpr std::string_view kDesktopConfigPath = "/api/desktop/config";
inline constexpr std::string_view kVersionPath = "/api/desktop/version";
inline constexpr std::string_view kAnonKey = "anon-key-for-tests";

// What the account service hands out on a renewal, or the platform on a
// code exchange.
struct Tokens {
  std::string access_token = "access-1";
  std::string refresh_token = "refresh-1";
  std::int64_t expires_in = 3600;  // renewal: seconds to live
  std::int64_t expires_at = 0;     // exchange: when it expires
  std::string user_id = "user-1";
  std::optional<std::string> email = "ana@example.com";
};
// {"access_token","refresh_token","expires_in","token_type","user":{…}}
Reply refresh_reply(const Tokens& tokens);
// {"access_token","refresh_token","expires_at","user":{…}}
Reply exchange_reply(const Tokens& tokens);
// The stored form of a sign-in, as the keyring keeps it.
std::string keychain_json(std::string_view refresh_token, std::string_view email, std::string_view user_id);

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

// A process state pointed at the fake platform: VARNEX_PLATFORM_URL and the
// account service on the fake, a fresh sign-in with an in-memory keyring,
// fresh configuration and version caches, and a clock the test may move.
//
//   fake::FakePlatform server;
//   fake::FakeSignIn sign_in(server);
//   sign_in.sign_in_as();            // stored sign-in + a renewal route
//   ... run a command body with sign_in.context(); it sends authorised
//   requests to `server` ...
// Where FakeSignIn's clock starts, in seconds since the epoch.
inline constexpr std::int64_t kFakeSignInStart = 1'700'000'000;

class FakeSignIn {
 public:
  explicit FakeSignIn(FakePlatform& server);
  ~FakeSignIn();
  FakeSignIn(const FakeSignIn&) = delete;
  FakeSignIn& operator=(const FakeSignIn&) = delete;

  // Stores a sign-in in the keyring (read when the sign-in is first used)
  // and scripts the renewal route to hand out `tokens`, so the first
  // authorised request renews and then goes out signed in.
  void sign_in_as(const Tokens& tokens = {});
  // Only the stored record; the test scripts the renewal itself.
  void store_record(std::string_view refresh_token, std::string_view email, std::string_view user_id);

  os::MemoryCredentialStore& store() { return *store_; }
  const std::shared_ptr<os::MemoryCredentialStore>& shared_store() const { return store_; }
  // The stored record's text, or none.
  std::optional<std::string> stored_record();
  ManualClock& clock() { return clock_; }
  // The sign-in to hand to whatever the test runs.
  auth::AuthContext& context() { return *auth_; }
  // The configuration cache the sign-in reads (a fresh one per FakeSignIn).
  config::DesktopConfigCache& desktop_config() { return config_; }
  // What the context built here records.
  RecentErrorLog& recent_errors() { return errors_; }
  // A version check cache on the sign-in's clock.
  version::VersionCheckCache& version_check() { return version_; }

 private:
  FakePlatform& server_;
  ScopedEnv env_;
  std::shared_ptr<os::MemoryCredentialStore> store_;
  ManualClock clock_;
  config::DesktopConfigCache config_;
  RecentErrorLog errors_{clock_};
  std::unique_ptr<auth::AuthContext> auth_;
  version::VersionCheckCache version_;
};

}  // namespace varnex::fake
