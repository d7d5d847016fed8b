/*
 * Fetches the signed-in candidate's invitations from the platform and offers them as one command.
 * The command requires a sign-in first, then sends the GET through a newly made client and moves
 * the list out of the decoded reply. The first step that fails ends it with that step's error.
 */
#include "inbox/inbox.hpp"

#include "auth/auth.hpp"
#include "command/command_row.hpp"
#include "sim_api/sim_calls.hpp"

namespace varnex::inbox {

Result<sim::InboxListResponse> list_inbox_invitations(auth::AuthContext& auth, const platform::PlatformClient& client) {
  auto reply = sim_api::call_platform(auth, client, "GET", "/api/sim/invitations/mine", "list invitations");
  if (!reply) return fail(reply.error());
  return platform::read_reply<sim::InboxListResponse>(*reply, "bad invitations response");
}

Result<std::vector<sim::InboxInvitation>> list_invitations(auth::AuthContext& auth) {
  if (auto signed_in = auth::require_sign_in(auth, "sign in first, then open your inbox"); !signed_in) {
    return fail(signed_in.error());
  }
  auto listed = list_inbox_invitations(auth, platform::new_platform_client());
  if (!listed) return fail(listed.error());
  return std::move(listed->invitations);
}

void register_inbox_commands(CommandTable& table, auth::AuthContext& auth) {
  // The handler holds auth by reference, so auth must outlive the table.
  table.add(async_command(
      "list_invitations", with_args(), [&auth] { return list_invitations(auth); }, json::WriteResult{}));
}

}  // namespace varnex::inbox
