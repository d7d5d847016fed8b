// Large command replies handed to the page by name instead of inside the
// script message's reply: the body waits here until the page fetches it
// once through its own URI scheme (see README.md, "How it is carried").
//
// Main thread only.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace varnex::shell {

class ReplyHandoff {
 public:
  // Replies at least this long go by name; shorter ones stay in the message.
  static constexpr std::size_t kMinBytes = std::size_t{1} << 20;
  // Every name's path under the page's origin starts with this.
  static constexpr std::string_view kPathPrefix = "/.varnex-reply/";

  static bool is_reply_path(std::string_view path) { return path.starts_with(kPathPrefix); }

  // Keeps the body under a new unguessable name; its path under the origin.
  std::string keep(std::string body);
  // The body kept under `path`, which is forgotten then: a second request
  // for it, or for a path never handed out, gets none.
  std::optional<std::string> take(std::string_view path);
  // The page went away: nothing kept for it may be served to the next one.
  void clear() { kept_.clear(); }
  std::size_t waiting() const { return kept_.size(); }

 private:
  std::map<std::string, std::string, std::less<>> kept_;  // path -> body
};

}  // namespace varnex::shell
