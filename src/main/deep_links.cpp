#include "main/deep_links.hpp"

#include "auth/auth.hpp"
#include "command/command_row.hpp"
#include "platform/url.hpp"
#include "records/json/json.hpp"
#include "util/attempt_id.hpp"

namespace varnex {

void PendingAssignmentLink::put(std::string task_id) {
  std::lock_guard lock(mutex_);
  task_id_ = std::move(task_id);
}

std::optional<std::string> PendingAssignmentLink::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(task_id_, std::nullopt);
}

PendingAssignmentLink& pending_assignment_link() {
  static PendingAssignmentLink slot;
  return slot;
}

bool handle_deep_link(AppHandle& app, std::string_view link) {
  const auto url = platform::parse_url(link);
  if (!url || url->scheme != "varnex" || url->host != "assignment") return false;
  std::string_view path = url->path;
  while (path.starts_with('/')) path.remove_prefix(1);
  while (path.ends_with('/')) path.remove_suffix(1);
  auto task_id = validate_attempt_id(path);
  if (!task_id) return true;  // an assignment link all the same: dropped silently
  pending_assignment_link().put(*task_id);
  json::JsonWriter payload;
  payload.string(*task_id);
  app.events().emit_json_text("assignment-link", payload.take());
  return true;
}

void dispatch_deep_links(AppHandle& app, std::string_view payload_json) {
  const auto links = json::read_json<std::vector<std::string>>(payload_json);
  if (!links) return;  // not a list of links: nothing to act on
  for (const auto& link : *links) {
    if (!handle_deep_link(app, link)) auth::handle_auth_callback(app, link);
  }
}

std::optional<std::string> assignment_link_take() { return pending_assignment_link().take(); }

DeepLinkRoutes deep_link_routes() {
  return DeepLinkRoutes{
      .at_start = [](AppHandle& app, std::string_view link) { return handle_deep_link(app, link); },
      .later = [](AppHandle& app, std::string_view payload) { dispatch_deep_links(app, payload); },
  };
}

void register_deep_link_commands(CommandTable& table, AppState&) {
  table.add(sync_command("assignment_link_take", with_args(), [] { return assignment_link_take(); }));
}

}  // namespace varnex
