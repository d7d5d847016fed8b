// The candidate's invitation inbox, as the platform lists it.
#pragma once

#include <vector>

#include "error/app_error.hpp"
#include "command/command_table.hpp"
#include "platform/platform_client.hpp"
#include "records/sim/sim_records.hpp"

namespace varnex::auth {
class AuthContext;
}

namespace varnex::inbox {

// GET "/api/sim/invitations/mine", read whole.
Result<sim::InboxListResponse> list_inbox_invitations(auth::AuthContext& auth, const platform::PlatformClient& client);

// The command: the invitations in the platform's order, nothing filtered.
Result<std::vector<sim::InboxInvitation>> list_invitations(auth::AuthContext& auth);

void register_inbox_commands(CommandTable& table, auth::AuthContext& auth);

}  // namespace varnex::inbox
