/*
 * Reduces launch arguments to one accepted link and packs links for later delivery.
 */
#include "main/deep_link_handoff.hpp"

#include <nlohmann/json.hpp>

#include "platform/url.hpp"

namespace varnex {

std::optional<std::vector<std::string>> links_from_arguments(const std::vector<std::string>& argv) {
  if (argv.size() != 2) return std::nullopt;
  auto url = platform::parse_url(argv[1]);
  if (!url || url->scheme != "varnex") return std::nullopt;
  return std::vector<std::string>{url->serialize()};
}

std::string links_payload(const std::vector<std::string>& links) {
  // Invalid UTF-8 becomes the replacement character here; the default handler would throw.
  return nlohmann::json(links).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace varnex
