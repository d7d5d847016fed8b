// Where the platform is and the HTTP client its calls go through.
//
// Every command run that talks to the platform makes its own PlatformClient
// (new_platform_client) and drops it at the end of the run; its requests,
// also several at once from different threads, share its connections.
// Any thread may call these.
#pragma once

#include <string>
#include <string_view>

#include "error/app_error.hpp"
#include "generated/version.hpp"
#include "platform/http_client.hpp"

namespace varnex::platform {

// The client's own version: user agent, version check, settings.
inline constexpr std::string_view kAppVersion = build_info::kVersion;
inline constexpr std::string_view kUserAgent = build_info::kUserAgent;
inline constexpr std::string_view kBuiltInPlatformUrl = "https://varnex.ai";
inline constexpr const char* kPlatformUrlVariable = "VARNEX_PLATFORM_URL";

// VARNEX_PLATFORM_URL when it is set, UTF-8 and not blank, else the built-in
// address; trimmed and without trailing "/" (may be empty). Reads the
// environment on every call.
std::string platform_base_url();

struct PlatformClient {
  std::string base_url;  // never ends in "/"
  HttpClient client;     // user agent "varnex-desktop/0.2.1", 60 s per exchange

  // base_url followed directly by a path that begins with "/".
  std::string address(std::string_view path) const { return base_url + std::string(path); }
};

PlatformClient new_platform_client();

// Sends and turns a failed send into Platform "{failure_prefix}: {description}"
// ("could not reach Varnex", "could not reach platform").
Result<HttpReply> send_request(const HttpClient& client, const HttpRequest& request,
                               std::string_view failure_prefix = "could not reach Varnex");

// Sign-in secrets (bearer and refresh tokens, the exchange code) go only to
// https addresses, or to plain http on this computer. `setting` names where
// the address came from, for the candidate's message.
Result<void> require_token_safe_address(std::string_view address, std::string_view setting);

}  // namespace varnex::platform
