/*
 * Decides what the page may ask of the shell; the functions take plain values and return verdicts,
 * and only EventListeners keeps state. A message goes through read_page_message, its name through
 * route_command, and a shell command's text through text_argument. Failures on that path come back
 * as values with a text for the sender. Navigation and launch arguments are judged separately.
 */
#include "shell/channel/channel_policy.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "command/command_args.hpp"
#include "util/echo_cut.hpp"
#include "platform/url.hpp"
#include "shell/config/app_config.hpp"

namespace varnex::shell {
namespace {

constexpr std::array<std::pair<std::string_view, ShellCommand>, 6> kAllowed = {{
    {"plugin:event|listen", ShellCommand::EventListen},
    {"plugin:event|unlisten", ShellCommand::EventUnlisten},
    {"plugin:updater|check", ShellCommand::UpdaterCheck},
    {"plugin:updater|download_and_install", ShellCommand::UpdaterDownloadAndInstall},
    {"plugin:process|restart", ShellCommand::ProcessRestart},
    {"plugin:window|close", ShellCommand::WindowClose},
}};

// Null stands for both a missing key and a value that is no object, so callers can probe untrusted
// JSON without exceptions. The pointer leads into the object and lives no longer than it.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it != object.end() ? &*it : nullptr;
}

const std::string* text_member(const nlohmann::json& object, const char* key) {
  // get_ptr gives null for another type, so a number under the key counts as no text at all.
  const nlohmann::json* value = member(object, key);
  return value != nullptr ? value->get_ptr<const std::string*>() : nullptr;
}

}  // namespace

std::optional<std::string> uri_scheme(std::string_view text) {
  auto url = platform::parse_url(text);
  if (!url) return std::nullopt;
  return std::move(url->scheme);
}

std::string uri_origin(std::string_view uri) { return platform::url_origin(uri); }

std::expected<PageCall, RefusedMessage> read_page_message(const nlohmann::json& envelope,
                                                          std::string_view view_uri) {
  const nlohmann::json* message = member(envelope, "message");
  // A message that is no object is treated as absent; the shape check below then refuses it with a
  // null id.
  if (message != nullptr && !message->is_object()) message = nullptr;
  const nlohmann::json* id = message != nullptr ? member(*message, "id") : nullptr;
  // Nothing of a message is copied before its depth is known: a deep tree
  // would overflow the stack of the recursive copy.
  const bool shallow = message == nullptr || args::nesting_within(*message, args::kNestingLimit + 1);
  const auto refuse = [&](std::string reason) {
    // The id can itself be a deep tree. It is echoed only if the whole message is shallow or the
    // id is a primitive; otherwise the refusal carries null.
    const bool id_copyable = id != nullptr && (shallow || id->is_primitive());
    return std::unexpected(RefusedMessage{id_copyable ? *id : nlohmann::json(), std::move(reason)});
  };
  const auto text_of = [&](const char* key) -> std::string_view {
    const std::string* text = text_member(envelope, key);
    return text != nullptr ? std::string_view(*text) : std::string_view();
  };
  if (text_of("frame") != "main") return refuse("message refused: it did not come from the page's main frame");
  if (text_of("origin") != kPageOrigin || uri_origin(view_uri) != kPageOrigin) {
    return refuse("message refused: it did not come from the page's own origin");
  }
  const std::string* name = message != nullptr ? text_member(*message, "name") : nullptr;
  if (name == nullptr || id == nullptr || id->is_null()) {
    return refuse("message refused: expected an object {id, name, args}");
  }
  // Comes after the shape check because its text needs the name, and before the return because
  // that copies id and args recursively.
  if (!shallow) return refuse(args::too_deep_detail(*name));
  const nlohmann::json* args = member(*message, "args");
  return PageCall{*id, *name, args != nullptr ? *args : nlohmann::json::object()};
}

CommandRoute route_command(std::string_view name) {
  if (!name.starts_with("plugin:")) return CoreCommand{};
  for (const auto& [allowed, command] : kAllowed) {
    if (allowed == name) return command;
  }
  return RefusedCommand{fmt::format("Command {} not allowed", echo_cut(name))};
}

std::expected<std::string, std::string> text_argument(const nlohmann::json& args, std::string_view command,
                                                      std::string_view key) {
  const auto fail = [&](std::string detail) {
    return std::unexpected(args::invalid_args_text(key, command, detail));
  };
  // The key goes through a std::string because a string_view need not end in the zero that member
  // relies on.
  const nlohmann::json* value = member(args, std::string(key).c_str());
  if (value == nullptr) return fail(args::missing_key_detail(command, key));
  auto text = args::to_text(*value);
  if (!text) return fail(std::move(text.error()));
  return std::move(*text);
}

NavigationVerdict decide_navigation(const NavigationRequest& r) {
  // The page's own origin never opens a new window, not even by a click, and is not sent to the
  // browser either.
  if (uri_origin(r.uri) == kPageOrigin) return r.new_window ? NavigationVerdict::Refuse : NavigationVerdict::Allow;
  if (!r.new_window && (r.uri == "about:blank" || r.uri == "about:srcdoc")) {
    return NavigationVerdict::Allow;
  }
  const auto scheme = uri_scheme(r.uri);
  const bool external = scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
  // Button 0, the field's default, passes as well as the primary button 1; 2 and above do not.
  // Text without a scheme compares unequal to all four names and is refused.
  if (external && r.link_click && r.user_gesture && r.mouse_button <= 1 && !r.meta_or_alt) {
    return NavigationVerdict::OpenInBrowser;
  }
  return NavigationVerdict::Refuse;
}

LaunchArguments split_launch_arguments(std::span<const std::string> argv) {
  LaunchArguments out;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    // Index 0 is the program path and is kept whatever it says; later copies of the flag are all
    // removed.
    if (i > 0 && argv[i] == "--automation") {
      out.automation = true;
      continue;
    }
    out.argv.push_back(argv[i]);
  }
  return out;
}

std::uint64_t EventListeners::listen(const std::string& event) {
  // Ids run on across events and are not reset by clear(): after 1 and 2, the next page's first id
  // is 3, so a late unlisten cannot hit a newer subscription.
  const std::uint64_t id = next_id_++;
  by_event_[event].insert(id);
  return id;
}

void EventListeners::unlisten(const std::string& event, std::uint64_t id) {
  auto it = by_event_.find(event);
  if (it == by_event_.end()) return;
  it->second.erase(id);
  // has() looks only for the key, so an empty set left behind would still count as a listener.
  if (it->second.empty()) by_event_.erase(it);
}

bool EventListeners::has(std::string_view event) const { return by_event_.contains(event); }

}  // namespace varnex::shell
