// The signed-in state, the keyring record and sign-out.
#include <chrono>
#include <limits>

#include "auth/auth.hpp"
#include "diagnostics/recent_errors.hpp"
#include "command/app_handle.hpp"
#include "records/auth/auth_records.hpp"
#include "records/json/json.hpp"
#include "runtime/task_pool.hpp"
#include "util/unicode.hpp"

namespace varnex::auth {

// A ticket lock: callers get in by order of arrival. If serving_ is 4 and two threads draw tickets
// 4 and 5, the first goes straight in and the second sleeps until unlock moves serving_ to 5.
void FifoMutex::lock() {
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  turn_.wait(lock, [&] { return serving_ == ticket; });
}

void FifoMutex::unlock() {
  {
    std::lock_guard lock(mutex_);
    ++serving_;
  }
  // All waiters are woken because each waits for its own number. Waking just one could pick a
  // thread whose turn has not come, which would sleep again and leave the right one asleep.
  turn_.notify_all();
}

AuthContext::AuthContext(std::shared_ptr<os::CredentialStore> store, const Clock& clock,
                         config::DesktopConfigCache& config, RecentErrorLog& errors)
    : store_(std::move(store)), clock_(&clock), config_(&config), errors_(&errors) {}

std::uint64_t AuthContext::add_sign_out_hook(std::function<void()> hook) {
  std::lock_guard lock(hooks_mutex_);
  const std::uint64_t id = next_hook_++;
  sign_out_hooks_.emplace(id, std::move(hook));
  return id;
}

// Waits for a run of the hooks on another thread to end, so once this returns the hook is neither
// running nor will run. What the hook captured can then be destroyed.
void AuthContext::remove_sign_out_hook(std::uint64_t id) {
  std::lock_guard lock(hooks_mutex_);
  sign_out_hooks_.erase(id);
}

void AuthContext::run_sign_out_hooks() {
  // The lock stays held while the hooks run, so a hook must not add or remove hooks on this
  // context.
  std::lock_guard lock(hooks_mutex_);
  for (const auto& [id, hook] : sign_out_hooks_) {
    if (hook) hook();
  }
}
AuthContext::~AuthContext() = default;

runtime::TaskPool& AuthContext::background() {
  std::call_once(background_once_, [&] { background_ = std::make_unique<runtime::TaskPool>("sign-in", 1, *errors_); });
  return *background_;
}

void AuthContext::wait_for_background() {
  // Looks at background_ itself instead of calling background(), so waiting does not create a pool
  // when no sign-in ever used one.
  if (background_) background_->wait_idle();
}

os::CredentialStore& AuthContext::store() {
  std::call_once(store_once_, [&] {
    // A store passed to the constructor is kept; a null one is replaced by the desktop's secret
    // service on first use.
    if (!store_) store_ = os::make_secret_service_store();
  });
  return *store_;
}

void AuthContext::ensure_loaded() {
  std::call_once(loaded_, [&] {
    // The keyring is read before state_mutex_ is taken, so a slow keyring does not hold up other
    // users of the state.
    auto session = load_keychain_record(store());
    std::lock_guard lock(state_mutex_);
    state_.session = std::move(session);
  });
}

std::int64_t AuthContext::now_seconds() const {
  const auto since_epoch = clock_->now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  // A clock set before 1970 reads as 0, so expiry sums start from a time that is not negative.
  return seconds < 0 ? 0 : static_cast<std::int64_t>(seconds);
}

std::string write_auth_status(const AuthStatus& status) { return json::to_json_text(status); }

std::optional<AuthSession> load_keychain_record(os::CredentialStore& store) {
  auto secret = store.read(kCredentialService, kCredentialEntry);
  // A read that gave no result and a read that found no entry both mean signed out.
  if (!secret || !*secret) return std::nullopt;
  // The keyring keeps text; anything that is not UTF-8 is not ours.
  if (!is_valid_utf8(**secret)) return std::nullopt;
  auto record = json::read_json<records::KeychainRecord>(**secret);
  if (!record || record->refresh_token.empty()) return std::nullopt;
  // The record carries no access token, so expires_at is 0. fresh_access_token then finds the
  // session stale, and the first authorised call renews it with the refresh token.
  return AuthSession{
      .access_token = {},
      .refresh_token = std::move(record->refresh_token),
      .email = std::move(record->email),
      .user_id = std::move(record->user_id),
      .expires_at = 0,
  };
}

// Callers hold store_order, so the record written matches the state they have just set. A failed
// write does not undo the sign-in; it is logged, and the session lives in memory alone.
void store_keychain_record(AuthContext& ctx, const AuthSession& session) {
  const std::string text = json::to_json_text(records::KeychainRecord{
      .refresh_token = session.refresh_token, .email = session.email, .user_id = session.user_id});
  if (!ctx.store().write(kCredentialService, kCredentialEntry, text)) {
    ctx.errors().record("auth_required",
                        "could not store the sign-in in the OS credential store; it lasts until the app closes");
  }
}

void delete_keychain_record(os::CredentialStore& store) { (void)store.remove(kCredentialService, kCredentialEntry); }

std::optional<AuthSession> clone_auth_session(AuthContext& auth) {
  return auth.with_state([](AuthContext::State& s) { return s.session; });
}

std::optional<std::string> current_user_id(AuthContext& auth) {
  return auth.with_state([](AuthContext::State& s) -> std::optional<std::string> {
    if (!s.session) return std::nullopt;
    return s.session->user_id;
  });
}

AuthStatus auth_session(AuthContext& auth) {
  return auth.with_state([](AuthContext::State& s) {
    AuthStatus status;
    status.signed_in = s.session.has_value();
    if (s.session) {
      status.email = s.session->email;
      // 0 marks a session loaded from the keyring and not yet renewed, so its expiry is left unset
      // instead of shown as 1970.
      if (s.session->expires_at > 0) status.expires_at = s.session->expires_at;
    }
    return status;
  });
}

void auth_sign_out(AuthContext& ctx, AppHandle& app) {
  {
    // Held until the record is gone, so a renewal or sign-in finishing now
    // writes either before this (and is deleted) or after (and sees the
    // sign-out and drops its result).
    std::lock_guard order(ctx.store_order());
    ctx.with_state([](AuthContext::State& s) {
      s.session.reset();
      s.pending_state.reset();
      s.pending_verifier.reset();
      // An exchange under way compares this count with the one it started from. An empty session
      // could not tell it of a sign-out, since there is normally no session before a sign-in
      // either.
      ++s.sign_outs;
    });
    ctx.run_sign_out_hooks();
    delete_keychain_record(ctx.store());
  }
  // Sent after store_order is released, so a listener that calls back into the sign-in does not
  // wait on this thread.
  app.events().emit_json_text("auth-changed", write_auth_status(AuthStatus{}));
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t out;
  if (__builtin_add_overflow(a, b, &out)) {
    // A sum can overflow upwards only when b is positive, so the sign of b picks the limit: the
    // maximum plus 1 stays the maximum.
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return out;
}

std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t out;
  if (__builtin_sub_overflow(a, b, &out)) {
    // Subtracting reverses the test: only a negative b can push the result past the top. The
    // minimum minus 1 stays the minimum.
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return out;
}

}  // namespace varnex::auth
