// Browser sign-in: PKCE, the login page, the return link and the exchange.
#include <chrono>

#include <fmt/format.h>

#include "auth/auth.hpp"
#include "command/app_handle.hpp"
#include "os/opener_scheme.hpp"
#include "platform/http_client.hpp"
#include "platform/platform_client.hpp"
#include "platform/url.hpp"
#include "records/auth/auth_records.hpp"
#include "records/json/json.hpp"
#include "runtime/task_pool.hpp"
#include "util/unicode.hpp"
#include "util/uuid.hpp"

namespace varnex::auth {
namespace {

// The body of the code exchange.
struct ExchangeBody {
  std::string code;
  std::string code_verifier;
  std::string state;
};
constexpr auto json_declaration(json::tag<ExchangeBody>) {
  using R = ExchangeBody;
  return json::record<R>("ExchangeBody", json::field<&R::code>("code", json::required),
                         json::field<&R::code_verifier>("code_verifier", json::required),
                         json::field<&R::state>("state", json::required));
}

// The payload of "auth-error".
struct AuthErrorPayload {
  std::string message;
};
constexpr auto json_declaration(json::tag<AuthErrorPayload>) {
  using R = AuthErrorPayload;
  return json::record<R>("AuthErrorPayload", json::field<&R::message>("message", json::required));
}

constexpr std::string_view kCallbackHost = "auth";
constexpr std::string_view kCallbackPath = "/callback";

// The query is not looked at here; handle_auth_callback checks it for the code and the state.
bool is_return_link(const platform::Url& url) {
  return url.scheme == "varnex" && url.host == kCallbackHost && url.path == kCallbackPath;
}

std::string without_hyphens(std::string text) {
  std::erase(text, '-');
  return text;
}

// Compares every byte of equally long texts before deciding, so the time
// taken does not tell where they differ.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Differing bits from any position stay set in diff, so it is 0 at the end only when all bytes
  // matched.
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    diff = static_cast<unsigned char>(diff | (static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i])));
  }
  return diff == 0;
}

// The exchange's outcome: a session, or the failure text.
std::expected<AuthSession, std::string> exchange_code(std::string_view code, std::string_view state,
                                                      std::string_view verifier) {
  const std::string base = platform::platform_base_url();
  const std::string url = base + "/api/auth/desktop/exchange";
  // Checked before the request is built, so neither the code nor the verifier goes to a refused
  // address.
  if (auto safe = platform::require_token_safe_address(url, platform::kPlatformUrlVariable); !safe) {
    return std::unexpected(safe.error().text());
  }
  const ExchangeBody body{.code = std::string(code), .code_verifier = std::string(verifier), .state = std::string(state)};
  platform::HttpRequest request{.method = "POST", .url = url, .timeout = std::chrono::seconds(30)};
  request.json_body(json::to_json_text(body));

  const platform::HttpClient client;
  auto reply = client.send(request);
  if (!reply) return std::unexpected(fmt::format("token exchange failed: {}", reply.error().description));
  // Tested ahead of the general refusal, so that a web app lacking this route gets its own
  // message.
  if (reply->status == 404) {
    return std::unexpected("the web app does not provide the desktop auth callback yet (see ARCHITECTURE.md W1)");
  }
  if (!reply->is_success()) {
    return std::unexpected(fmt::format("token exchange rejected ({})", platform::status_with_reason(reply->status)));
  }
  // A success status can come with a body that failed on the way, so this is tested before the
  // parse and reports the real cause.
  if (reply->body_error) return std::unexpected(fmt::format("bad token exchange response: {}", *reply->body_error));
  auto parsed = json::read_json<records::ExchangeResponse>(reply->body);
  if (!parsed) return std::unexpected(fmt::format("bad token exchange response: {}", platform::kDecodeBodyError));
  return AuthSession{
      .access_token = std::move(parsed->access_token),
      .refresh_token = std::move(parsed->refresh_token),
      .email = parsed->user.email.value_or(""),
      .user_id = std::move(parsed->user.id),
      .expires_at = parsed->expires_at,
  };
}

// Runs as a background task with no caller waiting for a result, so the outcome is told by events:
// "auth-error" for a failed exchange, "auth-changed" for a new session. A sign-out in the meantime
// ends it without either.
void exchange_sign_in_code(AuthContext& ctx, AppHandle& app, const std::string& code, const std::string& state,
                           const std::string& verifier, std::uint64_t sign_outs_at_start) {
  auto session = exchange_code(code, state, verifier);
  if (!session) {
    emit_auth_error(app, error_message(AppError::auth(session.error())));
    return;
  }
  {
    // Covers both the state and the keyring write. Without it a sign-out could delete the record
    // between the two, and the write would then bring back a sign-in that had ended.
    std::lock_guard order(ctx.store_order());
    const bool signed_out_meanwhile = ctx.with_state([&](AuthContext::State& s) {
      // If the link was accepted at count 2 and the candidate then signed out, the count is 3 here
      // and the session is not stored.
      if (s.sign_outs != sign_outs_at_start) return true;
      s.session = *session;
      return false;
    });
    // The candidate signed out while the code was exchanged: the sign-out
    // stands and the new tokens are dropped.
    if (signed_out_meanwhile) return;
    store_keychain_record(ctx, *session);
  }
  app.events().emit_json_text(
      "auth-changed", write_auth_status(AuthStatus{
                          .signed_in = true, .email = session->email, .expires_at = session->expires_at}));
}

}  // namespace

Pkce new_pkce() {
  // Each UUID leaves 32 hex digits without its hyphens, so the verifier has 64 characters, within
  // the 43 to 128 that PKCE allows.
  std::string verifier = without_hyphens(random_uuid_v4()) + without_hyphens(random_uuid_v4());
  std::string challenge = pkce_challenge(verifier);
  return Pkce{std::move(verifier), std::move(challenge)};
}

void emit_auth_error(AppHandle& app, std::string_view message) {
  app.events().emit_json_text("auth-error", json::to_json_text(AuthErrorPayload{.message = std::string(message)}));
}

// Only starts the sign-in: success means that the browser was opened. The session arrives later,
// through the return link and handle_auth_callback.
Result<void> auth_sign_in(AuthContext& ctx, AppHandle& app) {
  // The link scheme has to be registered before the browser opens, or the login page would have no
  // app to return to. A system package install skips this step.
  if (!os::installed_by_system_package()) {
    if (auto registered = app.register_link_scheme(); !registered) {
      return fail(AppError::auth(fmt::format(
          "Could not register the desktop sign-in link: {}. Install Varnex and try again.", registered.error())));
    }
  }
  std::string state = random_uuid_v4();
  Pkce pkce = new_pkce();
  const std::string address = sign_in_address(platform::platform_base_url(), state, pkce.challenge);
  // Stored before the browser opens, so that even a quick return finds its state. A second attempt
  // overwrites the first, and a link from the older tab is then reported as belonging to another
  // attempt.
  ctx.with_state([&](AuthContext::State& s) {
    s.pending_state = std::move(state);
    s.pending_verifier = std::move(pkce.verifier);
  });
  if (auto opened = app.open_url(address); !opened) {
    return fail(AppError::execution(fmt::format("could not open system browser: {}", opened.error())));
  }
  return {};
}

// Takes a link pasted by hand. Problems found here are returned to the caller, while those found
// later, in the callback or the exchange, arrive as "auth-error" events.
Result<void> auth_complete_link(AuthContext& ctx, AppHandle& app, std::string_view url) {
  const auto parsed = platform::parse_url(trim_unicode_white_space(url));
  if (!parsed) return fail(AppError::auth("Paste the complete Varnex return link."));
  if (!is_return_link(*parsed)) return fail(AppError::auth("This is not a Varnex sign-in return link."));
  // Only a look, which takes nothing: handle_auth_callback checks again and is silent when nothing
  // waits, so without this the person pasting a link would get no answer.
  const bool pending = ctx.with_state([](AuthContext::State& s) { return s.pending_state.has_value(); });
  if (!pending) {
    return fail(AppError::auth(
        "No sign-in is waiting for this link. Select Sign in again, then use the newest browser tab."));
  }
  handle_auth_callback(ctx, app, parsed->serialize());
  return {};
}

void handle_auth_callback(AuthContext& ctx, AppHandle& app, std::string_view text) {
  const auto url = platform::parse_url(text);
  if (!url) return emit_auth_error(app, "malformed auth callback URL");
  if (!is_return_link(*url)) return emit_auth_error(app, "unexpected auth callback URL");
  std::optional<std::string> code;
  std::optional<std::string> state;
  // When a key is repeated, the later value replaces the earlier one.
  for (auto& [key, value] : platform::parse_form_query(url->query.value_or(""))) {
    if (key == "code") code = std::move(value);
    if (key == "state") state = std::move(value);
  }
  if (!code || !state) return emit_auth_error(app, "auth callback missing code or state");

  enum class Outcome { NoneWaiting, Mismatch, Accepted };
  std::string verifier;
  std::uint64_t sign_outs = 0;
  // The comparison and the taking of the pending values are one step under the state, so a link
  // delivered twice is exchanged once: the second delivery finds none waiting. A mismatch leaves
  // the pending values in place, and the right link still works afterwards.
  const Outcome outcome = ctx.with_state([&](AuthContext::State& s) {
    if (!s.pending_state) return Outcome::NoneWaiting;
    if (!same_secret(*state, *s.pending_state)) return Outcome::Mismatch;
    verifier = s.pending_verifier.value_or("");
    s.pending_state.reset();
    s.pending_verifier.reset();
    // Read in the same step that accepts the link, so any later sign-out gives a different count
    // when the exchange ends.
    sign_outs = s.sign_outs;
    return Outcome::Accepted;
  });
  // Silent, because a repeated link or one that arrives after a sign-out is no failure to report.
  if (outcome == Outcome::NoneWaiting) return;
  if (outcome == Outcome::Mismatch) {
    return emit_auth_error(
        app, "This link belongs to another sign-in attempt. Return to the most recently opened browser tab.");
  }

  // The texts move into the task, but ctx and app are held by reference and must outlive it.
  // Posting keeps the caller from waiting on the exchange, which has a time-out of 30 seconds.
  auto task = [&ctx, &app, code = std::move(*code), state = std::move(*state), verifier = std::move(verifier),
               sign_outs] { exchange_sign_in_code(ctx, app, code, state, verifier, sign_outs); };
  ctx.background().post(std::move(task));
}

}  // namespace varnex::auth
