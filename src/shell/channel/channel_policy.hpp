// The rules of the command channel between the page and the shell: where a
// message may come from, which shell commands the page may call, where the
// page may navigate, and the page's event subscriptions.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace varnex::shell {

// "scheme://host[:port]" of an absolute URI, scheme and host lower-cased;
// empty when the text has no authority.
std::string uri_origin(std::string_view uri);

// The scheme of a URL text, lower-cased; none when the text is no URL.
std::optional<std::string> uri_scheme(std::string_view text);

// A call as the page posts it: {id, name, args}.
struct PageCall {
  nlohmann::json id;
  std::string name;
  nlohmann::json args;
};

struct RefusedMessage {
  nlohmann::json id;  // null when the message carried none
  std::string reason;
};

// Reads the bridge's envelope {frame, origin, message} and accepts it only
// when it comes from the main frame of the page's own origin while the view
// shows that origin.
std::expected<PageCall, RefusedMessage> read_page_message(const nlohmann::json& envelope,
                                                          std::string_view view_uri);

// The six shell commands the page may call.
enum class ShellCommand : std::uint8_t {
  EventListen,
  EventUnlisten,
  UpdaterCheck,
  UpdaterDownloadAndInstall,
  ProcessRestart,
  WindowClose,
};

struct CoreCommand {};
struct RefusedCommand {
  std::string message;
};
using CommandRoute = std::variant<ShellCommand, CoreCommand, RefusedCommand>;

// Names beginning "plugin:" are the shell's own: six are allowed, every
// other one is refused. Every other name goes to the core's dispatcher.
CommandRoute route_command(std::string_view name);

// The text argument `key` of a shell command, or the argument failure.
std::expected<std::string, std::string> text_argument(const nlohmann::json& args, std::string_view command,
                                                      std::string_view key);

enum class NavigationVerdict : std::uint8_t { Allow, OpenInBrowser, Refuse };

// WebKit does not say which frame a navigation is for; a frame's own
// about:blank and about:srcdoc documents are allowed wherever they appear.
struct NavigationRequest {
  std::string_view uri;
  bool new_window = false;
  bool link_click = false;      // a click on a link, not script or a redirect
  bool user_gesture = false;    // the user's own input, not a script's a.click()
  unsigned mouse_button = 0;    // 1 = primary
  bool meta_or_alt = false;
};

// The page stays on its own origin; a link to a web page, a mail address or
// a telephone number that the user clicked opens in the system's handler;
// everything else leaving it is refused.
NavigationVerdict decide_navigation(const NavigationRequest& request);

// The shell's own flags (only tests pass them) split from the arguments.
struct LaunchArguments {
  bool automation = false;
  std::vector<std::string> argv;  // program path first
};
LaunchArguments split_launch_arguments(std::span<const std::string> argv);

// The page's event subscriptions: ids are handed out per listen call.
class EventListeners {
 public:
  std::uint64_t listen(const std::string& event);
  void unlisten(const std::string& event, std::uint64_t id);
  bool has(std::string_view event) const;
  // A new document starts with no subscriptions.
  void clear() { by_event_.clear(); }

 private:
  std::map<std::string, std::set<std::uint64_t>, std::less<>> by_event_;
  std::uint64_t next_id_ = 1;
};

// The event the page hears when the window is asked to close.
inline constexpr std::string_view kCloseRequestedEvent = "window-close-requested";
// The events of a download-and-install run.
inline constexpr std::string_view kUpdateDownloadEvent = "update-download";

}  // namespace varnex::shell
