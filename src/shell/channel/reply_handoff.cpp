#include "shell/channel/reply_handoff.hpp"

#include <utility>

#include "util/uuid.hpp"

namespace varnex::shell {

std::string ReplyHandoff::keep(std::string body) {
  // 122 random bits from the kernel: no other page can guess a name.
  std::string path = std::string(kPathPrefix) + random_uuid_v4();
  kept_.insert_or_assign(path, std::move(body));
  return path;
}

std::optional<std::string> ReplyHandoff::take(std::string_view path) {
  const auto it = kept_.find(path);
  if (it == kept_.end()) return std::nullopt;
  std::optional<std::string> body(std::move(it->second));
  kept_.erase(it);
  return body;
}

}  // namespace varnex::shell
