/*
 * Asks the platform's health address for a reply and words the outcome as the "network" item. No
 * reply and a server error both fail the item but with different advice, since the first is for
 * the user to mend and the second is not.
 */
#include <fmt/format.h>

#include "computer_checks/computer_checks.hpp"
#include "platform/platform_client.hpp"
#include "platform/url.hpp"
#include "util/time.hpp"

namespace varnex::computer_checks {

std::string host_label(std::string_view base_url) {
  const auto url = platform::parse_url(base_url);
  // A text that does not parse, or has no host, is shown whole, so the messages still name
  // something.
  if (url && url->host && !url->host->empty()) return *url->host;
  return std::string(base_url);
}

records::EnvironmentCheck probe_platform_reachable(std::chrono::milliseconds limit) {
  using records::CheckStatus;
  const std::string base = platform::platform_base_url();
  const std::string host = host_label(base);
  records::EnvironmentCheck check{"network", "Connection to Varnex", CheckStatus::pass, {}, std::nullopt};

  // A client of its own: a short limit, and nothing of the sign-in.
  const platform::HttpClient client(platform::HttpClientOptions{std::string(platform::kUserAgent), limit});
  platform::HttpRequest request;
  request.method = "GET";
  request.url = base + "/api/health";
  request.headers_only = true;
  // A steady clock keeps the shown time right when the system time is changed during the request.
  const auto started = std::chrono::steady_clock::now();
  const auto reply = client.send(request);
  if (!reply) {
    check.status = CheckStatus::fail;
    check.detail = fmt::format("Could not reach {}: {}", host, reply.error().description);
    check.fix = fmt::format(
        "Check that this computer is online. If you use a VPN, proxy or company firewall, allow {}, then check again.",
        host);
    return check;
  }
  // Only 500 to 599 counts against the platform. Other statuses, even a 404, pass, because an
  // answer of that kind already proves the connection.
  if (reply->status >= 500 && reply->status <= 599) {
    check.status = CheckStatus::fail;
    check.detail = fmt::format("{} is reachable but answered HTTP {}", host, reply->status);
    check.fix = "Varnex is having a problem right now. Wait a minute and check again; nothing has started.";
    return check;
  }
  check.detail = fmt::format("{} answered in {} ms", host, whole_ms_since(started));
  return check;
}

}  // namespace varnex::computer_checks
