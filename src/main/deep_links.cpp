/*
 * Sorts incoming links: assignment links put their id in the pending slot and raise an event, and
 * later links of other kinds go on to the sign-in. The boolean from handle_deep_link drives that
 * choice, so it means "taken", not "valid". The page collects the id through the registered
 * command, which empties the slot.
 */
#include "main/deep_links.hpp"

#include "auth/auth.hpp"
#include "command/command_row.hpp"
#include "task/standard/attempt_id.hpp"
#include "platform/url.hpp"
#include "records/json/json.hpp"

namespace varnex {

bool handle_deep_link(PendingAssignmentLink& pending, AppHandle& app, std::string_view link) {
  const auto url = platform::parse_url(link);
  if (!url || url->scheme != "varnex" || url->host != "assignment") return false;
  // A view into url, which must stay alive while path is used. Outer slashes go, so "/42/" is
  // validated as "42".
  std::string_view path = url->path;
  while (path.starts_with('/')) path.remove_prefix(1);
  while (path.ends_with('/')) path.remove_suffix(1);
  auto task_id = validate_attempt_id(path);
  if (!task_id) return true;  // an assignment link all the same: dropped silently
  // Stored before the event goes out, so a page that reacts by taking the id at once finds it.
  pending.put(*task_id);
  app.events().emit_json_text("assignment-link", json::to_json_text(*task_id));
  return true;
}

void dispatch_deep_links(PendingAssignmentLink& pending, auth::AuthContext& auth, AppHandle& app,
                         std::string_view payload_json) {
  const auto links = json::read_json<std::vector<std::string>>(payload_json);
  if (!links) return;  // not a list of links: nothing to act on
  for (const auto& link : *links) {
    if (!handle_deep_link(pending, app, link)) auth::handle_auth_callback(auth, app, link);
  }
}

std::optional<std::string> assignment_link_take(PendingAssignmentLink& pending) { return pending.take(); }

DeepLinkRoutes deep_link_routes(PendingAssignmentLink& pending, auth::AuthContext& auth) {
  return DeepLinkRoutes{
      .at_start = [&pending](AppHandle& app, std::string_view link) { return handle_deep_link(pending, app, link); },
      .later = [&pending, &auth](AppHandle& app,
                                 std::string_view payload) { dispatch_deep_links(pending, auth, app, payload); },
  };
}

void register_deep_link_commands(CommandTable& table, AppState& state) {
  PendingAssignmentLink& pending = state.pending_link;
  table.add(sync_command("assignment_link_take", with_args(), [&pending] { return assignment_link_take(pending); }));
}

}  // namespace varnex
