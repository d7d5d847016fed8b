// Authorised platform calls: the request that carries the sign-in, and the
// check of its reply. They sit above the sign-in (auth) and the desktop
// configuration, so the platform client below stays free of both; the names
// keep the platform namespace they are called by. Every call on behalf of
// the candidate goes:
//
//   auto pc = platform::new_platform_client();
//   auto req = platform::build_authorized_request(auth, pc, "GET", "/api/…");  // may renew the token
//   auto reply = platform::send_request(pc.client, *req);                      // "could not reach Varnex: …"
//   auto ok = platform::check_platform_reply(auth, std::move(*reply), "load task");
//
// `auth` is the sign-in the caller was handed (the Core's, or a test's own).
//
// An id placed in the path goes through encode_path_segment (platform/url.hpp)
// so that it stays one segment.
//
// Both may block on the network (a renewal): workers only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "auth/auth.hpp"
#include "error/app_error.hpp"
#include "platform/http_client.hpp"
#include "platform/platform_client.hpp"

namespace varnex::platform {

// A cookie value longer than this, URI-component encoded, goes in chunks.
inline constexpr std::size_t kCookieChunkLimit = 3180;

// The request for base URL + path with the session cookie and the bearer
// token, unsent; the caller adds its body or time-out.
Result<HttpRequest> build_authorized_request(auth::AuthContext& auth, const PlatformClient& client,
                                             std::string_view method, std::string_view path);

// 2xx: the reply, unchanged. 401: renews the sign-in and fails with
// "{label}: Varnex did not accept the request; try again" (never resends).
// Other: Platform "{label}: {the reply's JSON error, or HTTP {status}}".
Result<HttpReply> check_platform_reply(auth::AuthContext& auth, HttpReply reply, std::string_view label);

// The length of a text's URI-component encoding.
std::size_t uri_encoded_length(std::string_view text);

// "sb-{project}-auth-token", or none when the address has no host.
std::optional<std::string> session_cookie_name(std::string_view supabase_url);
// "base64-" and the base64url of the session's cookie payload.
std::string session_cookie_value(const auth::AuthSession& session);
// The Cookie header text for a session: one cookie, or numbered chunks.
std::string session_cookie_header(std::string_view cookie_name, const auth::AuthSession& session);

}  // namespace varnex::platform
