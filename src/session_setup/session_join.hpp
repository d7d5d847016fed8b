// The road of a simulation session up to its start: joining by invite code
// or from the inbox, the consent, and the save of the page's notes and
// workspace snapshot.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "error/app_error.hpp"
#include "command/command_table.hpp"
#include "platform/platform_client.hpp"
#include "records/sim/sim_records.hpp"
#include "session/session_core.hpp"

namespace varnex::auth {
class AuthContext;
}

namespace varnex::session_setup {

inline constexpr std::string_view kSessionInProgress =
    "a session is already in progress; restart the app to join another";

// GET of the invitation, without sign-in; the code as one path segment.
Result<sim::InvitationPreview> preview_invitation(auth::AuthContext& auth, const platform::PlatformClient& client,
                                                  std::string_view code);
// POST of the same address, signed in, empty body.
Result<sim::AcceptInvitationResponse> accept_invitation(auth::AuthContext& auth, const platform::PlatformClient& client,
                                                        std::string_view code);

// Both need the idle session and leave it joined and persisted. A second
// join while one is under way is refused: it would accept twice.
Result<session::SessionStatusView> join_session(auth::AuthContext& auth, session::SessionCore& core,
                                                std::string_view invite_token);
Result<session::SessionStatusView> accept_invitation_by_id(auth::AuthContext& auth, session::SessionCore& core,
                                                           std::string_view invitation_id,
                                                           std::string_view organization_name,
                                                           std::string_view simulation_title);

// POST "/api/sim/sessions/{id}/consent" with the policy version of the join.
Result<sim::ConsentResponse> record_consent(auth::AuthContext& auth, const platform::PlatformClient& client,
                                            std::string_view session_id, std::string_view policy_version);
Result<session::SessionStatusView> accept_consent(auth::AuthContext& auth, session::SessionCore& core);

// The revision-checked save of the notes and the page's workspace snapshot;
// the platform's new revision.
Result<std::uint64_t> sync_state(auth::AuthContext& auth, session::SessionState& state,
                                 const std::optional<std::string>& notes,
                                 const std::optional<nlohmann::json>& workspace_snapshot);

void register_session_join_commands(CommandTable& table, session::SessionCore& core, auth::AuthContext& auth);

}  // namespace varnex::session_setup
