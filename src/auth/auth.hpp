// The sign-in: the one signed-in account of the process, kept across
// restarts in the desktop keyring, started in the system browser and
// completed by the return link, and its access token kept fresh.
//
// Threads: auth_session, auth_sign_out, auth_sign_in, auth_complete_link and
// handle_auth_callback run on the main thread (they never wait on the
// network); current_access_token, refresh_session and require_sign_in may
// send a request and belong on workers. All of them are safe from any thread.
//
// Locks: the state lock is held only to read or change the state, never
// across a keyring call, a request or an event. The refresh lock serialises
// renewals first come, first served and is held across a renewal's request;
// it is always taken before the state lock. A third lock orders keyring
// writes with the state changes they mirror, so a sign-out can never be
// undone by a renewal or a sign-in that finishes after it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "error/app_error.hpp"
#include "command/app_handle.hpp"
#include "command/app_state.hpp"
#include "command/command_table.hpp"
#include "config/desktop_config.hpp"
#include "diagnostics/recent_errors.hpp"
#include "os/credential_store.hpp"
#include "records/json/json.hpp"
#include "util/clock.hpp"

namespace varnex::runtime {
class TaskPool;
}

namespace varnex::auth {

inline constexpr std::string_view kCredentialService = "ai.varnex.desktop";
inline constexpr std::string_view kCredentialEntry = "supabase-session";

// A token is fresh while it has more than this many seconds to live.
inline constexpr std::int64_t kFreshnessMarginSeconds = 60;

struct AuthSession {
  std::string access_token;  // empty until the first renewal after start-up
  std::string refresh_token;
  std::string email;  // empty when the platform sent none
  std::string user_id;
  std::int64_t expires_at = 0;  // seconds since 1970; 0 until the first renewal

  bool operator==(const AuthSession&) const = default;
};

// The page's view of the sign-in: result of auth_session, payload of
// "auth-changed".
struct AuthStatus {
  bool signed_in = false;
  std::optional<std::string> email;
  std::optional<std::int64_t> expires_at;

  bool operator==(const AuthStatus&) const = default;
};
constexpr auto json_declaration(json::tag<AuthStatus>) {
  using R = AuthStatus;
  return json::record<R>("AuthStatus", json::field<&R::signed_in>("signed_in", json::required),
                         json::field<&R::email>("email", json::optional),
                         json::field<&R::expires_at>("expires_at", json::optional));
}

// {"signed_in":…,"email":…,"expires_at":…}, absent values as null.
std::string write_auth_status(const AuthStatus& status);

// First come, first served mutual exclusion.
class FifoMutex {
 public:
  void lock();
  void unlock();

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
};

// Everything the sign-in keeps. The Core owns the one of the process and
// hands it by reference to whatever needs the sign-in; tests build their own
// over an in-memory keyring and a clock they choose.
class AuthContext {
 public:
  // `store` null: the desktop keyring, opened on first use. `config` is
  // where the renewal's address and key and the cookie's name are read;
  // `errors` takes a keyring write that failed and an exchange that threw.
  AuthContext(std::shared_ptr<os::CredentialStore> store, const Clock& clock,
              config::DesktopConfigCache& config, RecentErrorLog& errors);
  ~AuthContext();

  // Hooks run when the candidate signs out, after the sign-in is dropped
  // (the simulation session goes back to idle there). Each owner adds its
  // own through SignOutHook and takes only its own away.
  std::uint64_t add_sign_out_hook(std::function<void()> hook);
  void remove_sign_out_hook(std::uint64_t id);
  void run_sign_out_hooks();
  // Where the sign-in code exchange runs: a worker of the context's own,
  // started on first use.
  runtime::TaskPool& background();
  // Waits until no exchange is queued or running (tests, shutdown).
  void wait_for_background();

  struct State {
    std::optional<AuthSession> session;
    std::optional<std::string> pending_state;
    std::optional<std::string> pending_verifier;
    // Counts sign-outs, so work begun before one can tell it came.
    std::uint64_t sign_outs = 0;
  };

  // Runs `fn(State&)` under the state lock, after the one-time load from the
  // keyring. `fn` must not block.
  template <typename F>
  decltype(auto) with_state(F&& fn) {
    ensure_loaded();
    std::lock_guard lock(state_mutex_);
    return std::forward<F>(fn)(state_);
  }

  // The one-time keyring read, now. The shell starts it on a worker while
  // the page loads, so the page's first question does not wait for it.
  void preload() { ensure_loaded(); }

  os::CredentialStore& store();
  config::DesktopConfigCache& config() { return *config_; }
  RecentErrorLog& errors() { return *errors_; }
  // The process's clock, which the sign-in reads its expiry by.
  const Clock& clock() const { return *clock_; }
  std::mutex& store_order() { return store_order_; }
  FifoMutex& refresh_lock() { return refresh_lock_; }
  // Whole seconds since 1970 by the wall clock; 0 for a clock before 1970.
  std::int64_t now_seconds() const;

 private:
  void ensure_loaded();

  std::shared_ptr<os::CredentialStore> store_;
  std::once_flag store_once_;
  std::once_flag loaded_;
  std::mutex state_mutex_;
  State state_;
  std::mutex store_order_;
  FifoMutex refresh_lock_;
  const Clock* clock_;
  config::DesktopConfigCache* config_;
  RecentErrorLog* errors_;
  std::mutex hooks_mutex_;
  std::map<std::uint64_t, std::function<void()>> sign_out_hooks_;
  std::uint64_t next_hook_ = 0;
  std::once_flag background_once_;
  // Last, so a running exchange ends before the state it writes goes away.
  std::unique_ptr<runtime::TaskPool> background_;
};

// A sign-out hook for the lifetime of its owner.
class SignOutHook {
 public:
  SignOutHook(AuthContext& context, std::function<void()> hook)
      : context_(context), id_(context.add_sign_out_hook(std::move(hook))) {}
  ~SignOutHook() { context_.remove_sign_out_hook(id_); }
  SignOutHook(const SignOutHook&) = delete;
  SignOutHook& operator=(const SignOutHook&) = delete;

 private:
  AuthContext& context_;
  std::uint64_t id_;
};

// ---- the stored sign-in and the signed-in state

// The stored sign-in as a session (empty access token, expires_at 0), or
// none when nothing usable is stored. Reports nothing.
std::optional<AuthSession> load_keychain_record(os::CredentialStore& store);
// Writes the session's record; a failure goes to the recent-error log only.
void store_keychain_record(AuthContext& ctx, const AuthSession& session);
// Deletes the record; every failure is ignored.
void delete_keychain_record(os::CredentialStore& store);

// A copy of the signed-in session, or none.
std::optional<AuthSession> clone_auth_session(AuthContext& auth);
// The signed-in account's id, or none: the owner id of local records.
std::optional<std::string> current_user_id(AuthContext& auth);

// Command auth_session: never fails.
AuthStatus auth_session(AuthContext& auth);
// Command auth_sign_out: drops the sign-in and any pending one, resets the
// simulation session, deletes the stored record, emits "auth-changed".
void auth_sign_out(AuthContext& auth, AppHandle& app);

// ---- browser sign-in

struct Pkce {
  std::string verifier;   // 64 lower-case hex characters
  std::string challenge;  // base64url of the SHA-256 of the verifier
};
// The S256 challenge of a verifier.
std::string pkce_challenge(std::string_view verifier);
Pkce new_pkce();
// The address of the platform's login page for one sign-in attempt.
std::string sign_in_address(std::string_view base_url, std::string_view state, std::string_view challenge);

// Command auth_sign_in: registers the link scheme (unless installed by the
// system's package manager), makes a new pending sign-in and opens the
// login page in the browser.
Result<void> auth_sign_in(AuthContext& auth, AppHandle& app);
// Command auth_complete_link: a return link pasted by the candidate.
Result<void> auth_complete_link(AuthContext& auth, AppHandle& app, std::string_view url);
// A return link (or any other link that reached the sign-in); reports every
// problem as "auth-error" and starts the code exchange in the background.
void handle_auth_callback(AuthContext& auth, AppHandle& app, std::string_view url);
// Emits "auth-error" {"message": text}.
void emit_auth_error(AppHandle& app, std::string_view message);

// ---- access token

// Under the state lock only: the token while fresh, none when a renewal is
// due, Auth "not signed in" when signed out.
Result<std::optional<std::string>> fresh_access_token(AuthContext& auth);
// The token to send, renewed first when it has 60 seconds or less to live.
Result<std::string> current_access_token(AuthContext& auth);
// One renewal with the account service. The caller holds the refresh lock.
Result<AuthSession> refresh_session(AuthContext& auth, const AuthSession& copy);
// Renews whatever the token's expiry, under the refresh lock (the platform
// refused the token it was sent).
Result<AuthSession> renew_session_now(AuthContext& auth);
// The guard in front of a command's platform work: any Auth failure becomes
// Auth with exactly `sentence`; other failures pass unchanged.
Result<void> require_sign_in(AuthContext& auth, std::string_view sentence);

// Registers auth_session, auth_sign_in, auth_sign_out, auth_complete_link.
void register_auth_commands(CommandTable& table, AppState& state);

// Saturating arithmetic for times taken from the platform.
std::int64_t saturating_add(std::int64_t a, std::int64_t b);
std::int64_t saturating_sub(std::int64_t a, std::int64_t b);

}  // namespace varnex::auth
