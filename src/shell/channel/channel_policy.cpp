#include "shell/channel/channel_policy.hpp"

#include <array>
#include <cctype>
#include <utility>

#include <fmt/format.h>

#include "command/command_args.hpp"
#include "shell/config/app_config.hpp"

namespace varnex::shell {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

constexpr std::array<std::pair<std::string_view, ShellCommand>, 6> kAllowed = {{
    {"plugin:event|listen", ShellCommand::EventListen},
    {"plugin:event|unlisten", ShellCommand::EventUnlisten},
    {"plugin:updater|check", ShellCommand::UpdaterCheck},
    {"plugin:updater|download_and_install", ShellCommand::UpdaterDownloadAndInstall},
    {"plugin:process|restart", ShellCommand::ProcessRestart},
    {"plugin:window|close", ShellCommand::WindowClose},
}};

std::string_view json_type_name(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return "boolean";
    case nlohmann::json::value_t::string: return "string";
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "number";
  }
}

const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it != object.end() ? &*it : nullptr;
}

const std::string* text_member(const nlohmann::json& object, const char* key) {
  const nlohmann::json* value = member(object, key);
  return value != nullptr ? value->get_ptr<const std::string*>() : nullptr;
}

}  // namespace

std::optional<std::string> uri_scheme(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return std::nullopt;
  for (char c : text.substr(0, colon)) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return lower(text.substr(0, colon));
}

std::string uri_origin(std::string_view uri) {
  const auto scheme = uri_scheme(uri);
  if (!scheme) return {};
  std::string_view rest = uri.substr(scheme->size() + 1);
  if (!rest.starts_with("//")) return {};
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.empty()) return {};
  return *scheme + "://" + lower(authority);
}

std::expected<PageCall, RefusedMessage> read_page_message(const nlohmann::json& envelope,
                                                          std::string_view view_uri) {
  const nlohmann::json* message = member(envelope, "message");
  if (message != nullptr && !message->is_object()) message = nullptr;
  const nlohmann::json* id = message != nullptr ? member(*message, "id") : nullptr;
  // Nothing of a message is copied before its depth is known: a deep tree
  // would overflow the stack of the recursive copy.
  const bool shallow = message == nullptr || args::nesting_within(*message, args::kNestingLimit + 1);
  const auto refuse = [&](std::string reason) {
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
  if (!shallow) return refuse(args::too_deep_detail(*name));
  const nlohmann::json* args = member(*message, "args");
  return PageCall{*id, *name, args != nullptr ? *args : nlohmann::json::object()};
}

CommandRoute route_command(std::string_view name) {
  if (!name.starts_with("plugin:")) return CoreCommand{};
  for (const auto& [allowed, command] : kAllowed) {
    if (allowed == name) return command;
  }
  return RefusedCommand{fmt::format("Command {} not allowed", args::echo_cut(name))};
}

std::expected<std::string, std::string> text_argument(const nlohmann::json& args, std::string_view command,
                                                      std::string_view key) {
  const auto fail = [&](std::string detail) {
    return std::unexpected(fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail));
  };
  const nlohmann::json* value = member(args, std::string(key).c_str());
  if (value == nullptr) return fail(fmt::format("command {} missing required key {}", command, key));
  const std::string* text = value->get_ptr<const std::string*>();
  if (text == nullptr) return fail(fmt::format("invalid type: {}, expected a string", json_type_name(*value)));
  return *text;
}

NavigationVerdict decide_navigation(const NavigationRequest& r) {
  if (uri_origin(r.uri) == kPageOrigin) return r.new_window ? NavigationVerdict::Refuse : NavigationVerdict::Allow;
  if (!r.new_window && (r.uri == "about:blank" || r.uri == "about:srcdoc")) {
    return NavigationVerdict::Allow;
  }
  const auto scheme = uri_scheme(r.uri);
  const bool web = scheme == "http" || scheme == "https";
  if (web && r.link_click && r.mouse_button <= 1 && !r.meta_or_alt) return NavigationVerdict::OpenInBrowser;
  return NavigationVerdict::Refuse;
}

LaunchArguments split_launch_arguments(std::span<const std::string> argv) {
  LaunchArguments out;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (i > 0 && argv[i] == "--automation") {
      out.automation = true;
      continue;
    }
    out.argv.push_back(argv[i]);
  }
  return out;
}

std::uint64_t EventListeners::listen(const std::string& event) {
  const std::uint64_t id = next_id_++;
  by_event_[event].insert(id);
  return id;
}

void EventListeners::unlisten(const std::string& event, std::uint64_t id) {
  auto it = by_event_.find(event);
  if (it == by_event_.end()) return;
  it->second.erase(id);
  if (it->second.empty()) by_event_.erase(it);
}

bool EventListeners::has(std::string_view event) const { return by_event_.contains(event); }

}  // namespace varnex::shell
