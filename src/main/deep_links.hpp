// Links of the varnex scheme: assignment links (varnex://assignment/{task
// id}) wait in one slot until the page takes them; every other link that
// arrives while the client runs goes to the sign-in.
//
// Threads: the shell delivers links on the main thread; the slot has its own
// lock, so the take may come from anywhere.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "command/app_handle.hpp"
#include "auth/auth.hpp"
#include "command/app_state.hpp"
#include "command/command_table.hpp"
#include "main/deep_link_handoff.hpp"

namespace varnex {

// True when the link is an assignment link, valid id or not. A valid one is
// kept and announced with "assignment-link"; an invalid one is dropped
// without a word.
bool handle_deep_link(PendingAssignmentLink& pending, AppHandle& app, std::string_view link);

// The listener of later links: a JSON array of URL texts, each offered to
// handle_deep_link and, when that does not take it, to the sign-in.
void dispatch_deep_links(PendingAssignmentLink& pending, auth::AuthContext& auth, AppHandle& app,
                         std::string_view payload_json);

// Command assignment_link_take: the pending id, or none; the slot is then empty.
std::optional<std::string> assignment_link_take(PendingAssignmentLink& pending);

// The routes the set-up hook joins to the shell's deep-link add-on.
DeepLinkRoutes deep_link_routes(PendingAssignmentLink& pending, auth::AuthContext& auth);

void register_deep_link_commands(CommandTable& table, AppState& state);

}  // namespace varnex
