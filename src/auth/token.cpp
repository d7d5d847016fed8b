// The access token: handed out while fresh, renewed one at a time.
#include <chrono>

#include <fmt/format.h>

#include "auth/auth.hpp"
#include "config/desktop_config.hpp"
#include "platform/http_client.hpp"
#include "platform/platform_client.hpp"
#include "records/auth/auth_records.hpp"
#include "records/json/json.hpp"

namespace varnex::auth {
namespace {

// The body of a token refresh.
struct RefreshBody {
  std::string refresh_token;
};
constexpr auto json_declaration(json::tag<RefreshBody>) {
  using R = RefreshBody;
  return json::record<R>("RefreshBody", json::field<&R::refresh_token>("refresh_token", json::required));
}

AppError not_signed_in() { return AppError::auth("not signed in"); }

// These statuses tell of a busy or failing server, not of a bad refresh token, so refresh_session
// keeps the session when it meets one.
bool is_passing_failure(long status) { return status == 429 || (status >= 500 && status <= 599); }

}  // namespace

// Has three outcomes: an error when signed out, a token when it is still fresh, and an empty
// optional when there is a session that needs renewing. It does not use the network.
Result<std::optional<std::string>> fresh_access_token(AuthContext& ctx) {
  const std::int64_t now = ctx.now_seconds();
  return ctx.with_state([&](AuthContext::State& s) -> Result<std::optional<std::string>> {
    if (!s.session) return fail(not_signed_in());
    // A token stops counting as fresh a margin before its expiry, so it does not run out on the
    // way to the server. The saturating subtraction keeps an extremely low expiry from wrapping
    // round to a huge one and looking fresh.
    if (saturating_sub(s.session->expires_at, kFreshnessMarginSeconds) > now) {
      return std::optional<std::string>(s.session->access_token);
    }
    return std::optional<std::string>();
  });
}

Result<std::string> current_access_token(AuthContext& ctx) {
  auto fresh = fresh_access_token(ctx);
  if (!fresh) return fail(fresh.error());
  if (*fresh) return std::move(**fresh);

  // Renewals go one at a time. Callers who find the token stale together queue here, and those
  // behind the first normally leave with the token it obtained.
  std::lock_guard hold(ctx.refresh_lock());
  // Whoever held the lock before may have renewed already.
  fresh = fresh_access_token(ctx);
  if (!fresh) return fail(fresh.error());
  if (*fresh) return std::move(**fresh);
  // Copied under the refresh lock, so it holds the refresh token left by the last renewal and not
  // one already replaced.
  auto copy = clone_auth_session(ctx);
  if (!copy) return fail(not_signed_in());
  auto renewed = refresh_session(ctx, *copy);
  if (!renewed) return fail(renewed.error());
  return std::move(renewed->access_token);
}

// Callers hold refresh_lock, and store_order is taken inside it; keep that order, since the
// reverse elsewhere could deadlock. Neither the state nor store_order is held during the request,
// so a sign-out need not wait for the network and the session may change meanwhile.
Result<AuthSession> refresh_session(AuthContext& ctx, const AuthSession& copy) {
  auto config = config::load_desktop_config(ctx.config());
  if (!config) return fail(config.error());
  const std::string url = config->supabase_url + "/auth/v1/token?grant_type=refresh_token";
  if (auto safe = platform::require_token_safe_address(url, config->url_setting()); !safe) return fail(safe.error());

  platform::HttpRequest request{.method = "POST", .url = url, .timeout = std::chrono::seconds(30)};
  request.header("apikey", config->supabase_anon_key);
  request.json_body(json::to_json_text(RefreshBody{.refresh_token = copy.refresh_token}));

  const platform::HttpClient client;
  auto reply = client.send(request);
  // With no reply nothing is known about the refresh token, so the session stays and a later call
  // can try again.
  if (!reply) {
    return fail(AppError::platform(
        fmt::format("could not renew your sign-in (check your connection): {}", reply.error().description)));
  }
  // Must come before the general refusal below, which ends the sign-in and deletes the keyring
  // record.
  if (is_passing_failure(reply->status)) {
    return fail(AppError::platform(
        fmt::format("session refresh failed ({}); try again shortly", platform::status_with_reason(reply->status))));
  }

  if (!reply->is_success()) {
    // The account service refused the refresh token: the sign-in is over,
    // unless it has been replaced meanwhile by one this refusal says nothing about.
    std::lock_guard order(ctx.store_order());
    const bool cleared = ctx.with_state([&](AuthContext::State& s) {
      // The refresh token tells which session was refused. If the copy held R1 and the state now
      // holds R2, the refusal concerns R1 and the newer sign-in is kept.
      if (!s.session || s.session->refresh_token != copy.refresh_token) return false;
      s.session.reset();
      return true;
    });
    if (cleared) delete_keychain_record(ctx.store());
    return fail(AppError::auth("session expired; please sign in again"));
  }

  if (reply->body_error) return fail(AppError::auth(fmt::format("bad refresh response: {}", *reply->body_error)));
  auto parsed = json::read_json<records::RefreshResponse>(reply->body);
  if (!parsed) return fail(AppError::auth(fmt::format("bad refresh response: {}", platform::kDecodeBodyError)));

  // The reply gives a lifetime, not a time: 3600 received at second 1000 expires at 4600, and an
  // overflowing sum stops at the maximum. A missing email is taken from the old session.
  AuthSession renewed{
      .access_token = std::move(parsed->access_token),
      .refresh_token = std::move(parsed->refresh_token),
      .email = parsed->user.email ? std::move(*parsed->user.email) : copy.email,
      .user_id = std::move(parsed->user.id),
      .expires_at = saturating_add(ctx.now_seconds(), parsed->expires_in),
  };
  // Held over the state change and the keyring write, so a sign-out comes wholly before them, and
  // the renewal is dropped, or wholly after, and deletes the record.
  std::lock_guard order(ctx.store_order());
  const bool still_current = ctx.with_state([&](AuthContext::State& s) {
    // Signed out, or signed in anew, while this renewal was under way.
    if (!s.session || s.session->refresh_token != copy.refresh_token) return false;
    s.session = renewed;
    return true;
  });
  if (!still_current) return fail(not_signed_in());
  store_keychain_record(ctx, renewed);
  return renewed;
}

// Skips the freshness test, for a token refused before its expiry. The copy is taken once the lock
// is held, so a caller that waited renews from the newest refresh token.
Result<AuthSession> renew_session_now(AuthContext& ctx) {
  std::lock_guard hold(ctx.refresh_lock());
  auto copy = clone_auth_session(ctx);
  if (!copy) return fail(not_signed_in());
  return refresh_session(ctx, *copy);
}

Result<void> require_sign_in(AuthContext& ctx, std::string_view sentence) {
  auto token = current_access_token(ctx);
  if (token) return {};
  // A lost connection or a busy server is passed on as it is, since asking the candidate to sign
  // in would not help.
  if (token.error().kind() != ErrorKind::Auth) return fail(token.error());
  // A refused account-service address names the setting to change: that
  // hint stays; every other sign-in problem reads as the caller's sentence.
  if (token.error().text().find("must be an https address") != std::string::npos) {
    // Found by the wording of the message: if the address check changes that phrase, the hint is
    // lost and only the sentence remains.
    return fail(AppError::auth(fmt::format("{} ({})", sentence, token.error().text())));
  }
  return fail(AppError::auth(std::string(sentence)));
}

}  // namespace varnex::auth
