/*
 * Carries one platform exchange from request to checked reply. The two send functions differ only
 * in how they adjust the request; both end in one helper that makes the client, authorises the
 * request and sends it. A transport failure comes back as an error with the address removed, while
 * a reply of whatever status comes back as a value, so a caller has to pass it through the check
 * before reading its body as a success. No state is held here: the sign-in and the optional
 * observer come from the caller's EngState.
 */
#include "task/standard/eng_frame.hpp"

#include "auth/authorized.hpp"
#include "platform/platform_client.hpp"
#include "platform/url.hpp"

namespace varnex::task::standard {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// The HTTP client leaves the URL out of its descriptions but may still name
// the host and port it tried ("Failed to connect to HOST port N"); those go
// too, so that no failure text carries the platform's address.
std::string without_address(std::string text, std::string_view url) {
  const auto parsed = platform::parse_url(url);
  if (!parsed || !parsed->host || parsed->host->empty()) return text;
  const std::string& host = *parsed->host;
  // After each replacement the search resumes behind the inserted words, so a host that occurs
  // within "the platform" cannot make it loop for ever.
  for (std::size_t at = text.find(host); at != std::string::npos; at = text.find(host, at)) {
    std::size_t end = at + host.size();
    // A mark counts as a port only with a digit after it: "example.org port 443: refused" becomes
    // "the platform: refused", while the colon of "example.org: refused" stays.
    for (const std::string_view port_mark : {std::string_view(" port "), std::string_view(":")}) {
      if (text.compare(end, port_mark.size(), port_mark) == 0 && end + port_mark.size() < text.size() &&
          is_digit(text[end + port_mark.size()])) {
        end += port_mark.size();
        while (end < text.size() && is_digit(text[end])) ++end;
        break;
      }
    }
    text.replace(at, end - at, "the platform");
    at += std::string_view("the platform").size();
  }
  return text;
}

std::string attempt_path(std::string_view id, std::string_view suffix) {
  return fmt::format("/api/eng/attempts/{}{}", id, suffix);
}

AppError platform_error_unreachable(const platform::TransportError& failure, std::string_view url) {
  return AppError::platform(fmt::format("could not reach Varnex: {}", without_address(failure.description, url)));
}

namespace {

// The shape step runs on the built request, so it can replace what the builder set; the observer
// runs after it and sees the request as it goes out.
Result<platform::HttpReply> send_once(const EngState& state, std::string_view method, std::string_view path,
                                      const std::function<void(platform::HttpRequest&)>& shape) {
  const auto client = platform::new_platform_client();
  auto request = platform::build_authorized_request(state.auth, client, method, path);
  if (!request) return fail(request.error());
  shape(*request);
  if (state.observe_request) state.observe_request(*request);
  auto reply = client.client.send(*request);
  if (!reply) return fail(platform_error_unreachable(reply.error(), request->url));
  return std::move(*reply);
}

}  // namespace

Result<platform::HttpReply> eng_send(const EngState& state, std::string_view method, std::string_view path,
                                     const std::optional<std::string>& json_body,
                                     std::optional<std::chrono::seconds> timeout) {
  return send_once(state, method, path, [&](platform::HttpRequest& request) {
    if (json_body) request.json_body(*json_body);
    if (timeout) request.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(*timeout);
  });
}

Result<platform::HttpReply> eng_send_shaped(const EngState& state, std::string_view path,
                                            const std::function<void(platform::HttpRequest&)>& shape) {
  return send_once(state, "GET", path, shape);
}

Result<platform::HttpReply> eng_check(const EngState& state, platform::HttpReply reply, std::string_view label) {
  return platform::check_platform_reply(state.auth, std::move(reply), label);
}

}  // namespace varnex::task::standard
