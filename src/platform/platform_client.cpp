/*
 * Works out the platform's base address, builds the HTTP client that goes with it, turns failed
 * sends into Platform errors and checks an address before sign-in secrets go to it.
 */
#include "platform/platform_client.hpp"

#include <chrono>

#include <fmt/format.h>

#include "platform/env_text.hpp"
#include "platform/url.hpp"
#include "util/unicode.hpp"

namespace varnex::platform {

std::string platform_base_url() {
  std::string value = read_env_text(kPlatformUrlVariable).value_or(std::string(kBuiltInPlatformUrl));
  // White space goes before the slashes, so a value ending in "// " loses all three characters.
  std::string_view trimmed = trim_unicode_white_space(value);
  while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  return std::string(trimmed);
}

PlatformClient new_platform_client() {
  return PlatformClient{
      .base_url = platform_base_url(),
      .client = HttpClient(HttpClientOptions{.user_agent = std::string(kUserAgent),
                                             .timeout = std::chrono::seconds(60)}),
  };
}

Result<HttpReply> send_request(const HttpClient& client, const HttpRequest& request,
                               std::string_view failure_prefix) {
  auto reply = client.send(request);
  if (!reply) return fail(AppError::platform(fmt::format("{}: {}", failure_prefix, reply.error().description)));
  return std::move(*reply);
}

// The test runs on the parsed address, so an upper-case "HTTPS" passes and a short loopback form
// such as 127.1 is judged as 127.0.0.1. Text that does not parse, or has no host, falls through to
// the failure.
Result<void> require_token_safe_address(std::string_view address, std::string_view setting) {
  const auto url = parse_url(address);
  if (url && url->host) {
    if (url->scheme == "https" && !url->host->empty()) return {};
    if (url->scheme == "http" && is_loopback_host(*url->host)) return {};
  }
  return fail(AppError::auth(fmt::format(
      "{} must be an https address (plain http only on this computer) before Varnex sends your sign-in to it",
      setting)));
}

}  // namespace varnex::platform
