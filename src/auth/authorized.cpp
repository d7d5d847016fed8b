/*
 * Builds HTTP requests that carry the signed-in session twice, as a bearer token and as the web
 * app's session cookie, and turns refused replies into errors. A request starts with an address
 * check, then obtains a token, which may renew the session, and only then copies the session for
 * the cookie. The cookie's name comes from the configured Supabase address, and its value is split
 * when it is too long for one cookie. The reply check returns successes untouched and renews the
 * sign-in on a 401, leaving the repeat to the caller.
 */
#include "auth/authorized.hpp"

#include <fmt/format.h>

#include "config/desktop_config.hpp"
#include "platform/base64url.hpp"
#include "platform/refusal_error.hpp"
#include "platform/url.hpp"
#include "records/json/json.hpp"
#include "util/unicode.hpp"

namespace varnex::platform {
namespace {

// The characters that encodeURIComponent leaves as they are. Any other byte takes three, a percent
// sign and two hex digits.
bool is_uri_unreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '!' || c == '~' || c == '*' || c == '\'' || c == '(' || c == ')';
}

}  // namespace

namespace {

// What the web app's session cookie holds.
struct CookieUser {
  std::string email;
  std::string id;
};
constexpr auto json_declaration(json::tag<CookieUser>) {
  using R = CookieUser;
  return json::record<R>("CookieUser", json::field<&R::email>("email", json::required),
                         json::field<&R::id>("id", json::required));
}
struct CookiePayload {
  std::string access_token;
  std::int64_t expires_at = 0;
  std::string refresh_token;
  CookieUser user;
};
constexpr auto json_declaration(json::tag<CookiePayload>) {
  using R = CookiePayload;
  return json::record<R>("CookiePayload", json::field<&R::access_token>("access_token", json::required),
                         json::field<&R::expires_at>("expires_at", json::required),
                         json::field<&R::refresh_token>("refresh_token", json::required),
                         json::field<&R::user>("user", json::required));
}

}  // namespace

std::string session_cookie_value(const auth::AuthSession& session) {
  const CookiePayload payload{.access_token = session.access_token,
                              .expires_at = session.expires_at,
                              .refresh_token = session.refresh_token,
                              .user = {.email = session.email, .id = session.user_id}};
  return "base64-" + base64url_encode(json::to_json_text(payload));
}

namespace {

// The message of a refused reply: its JSON `error` text, else the status.
std::string refusal_message(const HttpReply& reply) {
  // A body that broke off is not searched for an error text, since half a message could mislead.
  const std::string body = reply.body_error ? std::string() : utf8_lossy(reply.body);
  if (auto error = refusal_error_text(body)) return std::move(*error);
  return fmt::format("HTTP {}", status_with_reason(reply.status));
}

}  // namespace

std::size_t uri_encoded_length(std::string_view text) {
  std::size_t n = 0;
  // Counts bytes, not characters, as percent-encoding does: "a é" in UTF-8 gives 1 for the letter,
  // 3 for the space and 6 for the two bytes of é, 10 in all.
  for (const char c : text) n += is_uri_unreserved(c) ? 1 : 3;
  return n;
}

std::optional<std::string> session_cookie_name(std::string_view supabase_url) {
  const auto url = parse_url(supabase_url);
  if (!url || !url->host || url->host->empty()) return std::nullopt;
  const std::string& host = *url->host;
  // The project is the host's first label: host abcd.example.org gives "sb-abcd-auth-token". A
  // host without a dot is used whole, because substr then runs to the end.
  return fmt::format("sb-{}-auth-token", host.substr(0, host.find('.')));
}

std::string session_cookie_header(std::string_view cookie_name, const auth::AuthSession& session) {
  const std::string value = session_cookie_value(session);
  // A value of exactly the limit still goes as one cookie under the plain name, without a number.
  if (uri_encoded_length(value) <= kCookieChunkLimit) return fmt::format("{}={}", cookie_name, value);
  // The value is URI-safe, so characters and encoded characters are one.
  std::string header;
  // Chunks are numbered from 0 and cut by position. A value of 7000 characters gives .0 and .1
  // with 3180 each and .2 with the last 640; joined in that order they are the value again.
  for (std::size_t at = 0, n = 0; at < value.size(); at += kCookieChunkLimit, ++n) {
    if (!header.empty()) header += "; ";
    header += fmt::format("{}.{}={}", cookie_name, n, value.substr(at, kCookieChunkLimit));
  }
  return header;
}

Result<HttpRequest> build_authorized_request(auth::AuthContext& auth, const PlatformClient& client,
                                             std::string_view method, std::string_view path) {
  // Comes first, so that a refused address costs no renewal and no token is put into a request for
  // it.
  if (auto safe = require_token_safe_address(client.base_url, kPlatformUrlVariable); !safe) return fail(safe.error());
  auto token = auth::current_access_token(auth);
  if (!token) return fail(token.error());
  // Copied after the token was obtained, because that step may have replaced the session; an
  // earlier copy would put the old tokens in the cookie. A sign-out can still fall between the
  // two, hence the second check.
  auto session = auth::clone_auth_session(auth);
  if (!session) return fail(AppError::auth("not signed in"));
  auto config = config::load_desktop_config(auth.config());
  if (!config) return fail(config.error());
  const auto name = session_cookie_name(config->supabase_url);
  if (!name) return fail(AppError::auth("cannot derive Supabase project ref from VARNEX_SUPABASE_URL"));

  HttpRequest request{.method = std::string(method), .url = client.address(path)};
  request.header("Cookie", session_cookie_header(*name, *session));
  request.header("Authorization", fmt::format("Bearer {}", *token));
  return request;
}

Result<HttpReply> check_platform_reply(auth::AuthContext& auth, HttpReply reply, std::string_view label) {
  if (reply.is_success()) return reply;
  if (reply.status == 401) {
    // The server refused the token whatever its expiry time says, so this forces a renewal where
    // current_access_token could hand out the same token again. If the renewal fails, its error is
    // the one reported.
    auto renewed = auth::renew_session_now(auth);
    if (!renewed) return fail(renewed.error());
    return fail(AppError::platform(fmt::format("{}: Varnex did not accept the request; try again", label)));
  }
  return fail(AppError::platform(fmt::format("{}: {}", label, refusal_message(reply))));
}

}  // namespace varnex::platform
