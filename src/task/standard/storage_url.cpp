// The one rule for where a package may be sent: this deployment's file
// storage, its submission bucket, with a signing token.
#include "task/standard/standard.hpp"
#include "platform/url.hpp"

namespace varnex::task::standard {
namespace {

constexpr std::string_view kStoragePrefix = "/storage/v1/object/upload/sign/eng-submissions/";

std::uint16_t effective_port(const platform::Url& url) {
  if (url.port) return *url.port;
  return url.scheme == "https" ? 443 : 80;
}

}  // namespace

bool is_deployment_storage_url(std::string_view signed_url, std::string_view storage_base) {
  const auto target = platform::parse_url(signed_url);
  const auto base = platform::parse_url(storage_base);
  if (!target || !base) return false;
  const bool local_http =
      target->scheme == "http" && target->host && (*target->host == "localhost" || *target->host == "127.0.0.1");
  if (target->scheme != "https" && !local_http) return false;
  if (target->scheme != base->scheme) return false;
  if (target->host != base->host) return false;
  if (effective_port(*target) != effective_port(*base)) return false;
  if (!target->path.starts_with(kStoragePrefix)) return false;
  if (!target->query) return false;
  for (const auto& [name, value] : platform::parse_form_query(*target->query)) {
    if (name == "token" && !value.empty()) return true;
  }
  return false;
}

std::optional<std::string> storage_put_address(std::string_view signed_url, std::string_view storage_base) {
  if (!is_deployment_storage_url(signed_url, storage_base)) return std::nullopt;
  const auto checked = platform::parse_url(signed_url);
  // The client would turn a user name into an Authorization header.
  if (!checked->username.empty() || !checked->password.empty()) return std::nullopt;
  std::string address = checked->serialize();
  // The text that goes out is the one checked, and the client must read it
  // the same way: a second reading of "\" or "%2e" could send the archive,
  // with the token, somewhere else.
  const auto sent = platform::transport_url_view(address);
  if (!sent || sent->has_userinfo || sent->scheme != checked->scheme || !checked->host ||
      sent->host != *checked->host || sent->port != effective_port(*checked) || sent->path != checked->path) {
    return std::nullopt;
  }
  return address;
}

}  // namespace varnex::task::standard
