/*
 * Takes a simulation session from an invitation to a joined, consented state and saves the page's
 * notes against the platform's revision. join_session previews and accepts an invite code, while
 * accept_invitation_by_id accepts an inbox entry directly; both end in finish_join, which fetches
 * the session, fills the shared state, records an event and persists. accept_consent then needs
 * that joined state, and sync_state needs an active session. Errors travel back as Result values,
 * so each step runs only if the one before it succeeded. The commands at the end bind these
 * functions to the page.
 */
#include "session_setup/session_join.hpp"

#include <atomic>

#include <fmt/format.h>

#include "auth/auth.hpp"
#include "events/event_log.hpp"
#include "command/command_row.hpp"
#include "sim_api/sim_calls.hpp"
#include "platform/url.hpp"
#include "session/session_files.hpp"
#include "session/transitions.hpp"
#include "util/unicode.hpp"

namespace varnex::session_setup {
namespace {

// The body of the consent.
struct ConsentBody {
  bool accepted = true;
  std::string policyVersion;
};
// Ties the struct's members to the JSON names that record_consent sends. A member added to
// ConsentBody needs its own entry here, since the declaration lists them by hand.
constexpr auto json_declaration(json::tag<ConsentBody>) {
  using R = ConsentBody;
  return json::record<R>("ConsentBody", json::field<&R::accepted>("accepted", json::required),
                         json::field<&R::policyVersion>("policyVersion", json::required));
}

// What both joins check first: no session under way, no other join running
// (`guard`, the caller's mark on the joins, held), and a sign-in.
Result<void> ready_to_join(auth::AuthContext& auth, const session::SessionCore& core, const session::RunMark& guard,
                           std::string_view sign_in_first) {
  // The caller builds its mark before this call, so the status is read while the mark is already
  // taken. Reading the status first would let another join finish in between and go unnoticed.
  if (core.state.copy().status != session::SessionStatus::idle || !guard.held()) {
    return fail(AppError::execution(std::string(kSessionInProgress)));
  }
  // Comes after the progress check, so a user who is signed out during a running session hears
  // about the session and not about signing in.
  if (auto signed_in = auth::require_sign_in(auth, sign_in_first); !signed_in) return fail(signed_in.error());
  return {};
}

// Preview and accept share this address and differ only in the method, GET or POST. The code is
// encoded because it is typed by the user and must stay one segment of the path.
std::string invitation_path(std::string_view code) {
  return "/api/sim/invitations/" + platform::encode_path_segment(code);
}

// The fetched session's own title when its content names one.
std::string session_title(const sim::FullSession& session, const std::string& fallback) {
  // The content is free JSON, so its shape is tested before use. A title of 5, or content that is
  // a list, gives the fallback instead of an exception from get.
  if (session.content.is_object()) {
    const auto it = session.content.find("title");
    if (it != session.content.end() && it->is_string()) return it->get<std::string>();
  }
  return fallback;
}

// Steps common to both joins once the platform has named the session.
Result<session::SessionStatusView> finish_join(auth::AuthContext& auth, session::SessionCore& core,
                                               const platform::PlatformClient& client, const std::string& session_id,
                                               const std::string& simulation_title, const std::string& organization) {
  auto fetched = sim_api::fetch_session(auth, client, session_id);
  if (!fetched) return fail(fetched.error());
  // Checked before the state is touched: a session that is refused here leaves the local state
  // idle, and another invitation can still be joined.
  if (!fetched->gate.desktopRequired) {
    return fail(AppError::execution("this assignment is not configured for the desktop app"));
  }
  const std::string title = session_title(*fetched, simulation_title);
  // From here on the session counts as joined in memory. The event and the saved file both work
  // from core.state, so this update has to precede them.
  core.state.update([&](session::SessionFields& fields) {
    session::apply_joined_session(fields, session_id, title, organization, *fetched);
  });
  if (auto logged = events::record_local_event(core.state, core.seq, "session_joined",
                                               nlohmann::json{{"title", simulation_title}});
      !logged) {
    return fail(logged.error());
  }
  if (auto persisted = session::persist_session(core.state); !persisted) return fail(persisted.error());
  return core.state.snapshot_session();
}

}  // namespace

Result<sim::InvitationPreview> preview_invitation(auth::AuthContext& auth, const platform::PlatformClient& client,
                                                  std::string_view code) {
  // The preview is public: no sign-in goes with it.
  platform::HttpRequest request{.method = "GET", .url = client.address(invitation_path(code))};
  // Sent directly and not through call_platform, which the signed-in requests use. The auth
  // context is needed only by the reply check below.
  auto sent = platform::send_request(client.client, request, sim_api::kUnreachablePlatform);
  if (!sent) return fail(sent.error());
  auto reply = platform::check_platform_reply(auth, std::move(*sent), "invitation preview");
  if (!reply) return fail(reply.error());
  return platform::read_reply<sim::InvitationPreview>(*reply, "bad invitation preview");
}

Result<sim::AcceptInvitationResponse> accept_invitation(auth::AuthContext& auth, const platform::PlatformClient& client,
                                                        std::string_view code) {
  auto reply = sim_api::call_platform(auth, client, "POST", invitation_path(code), "accept invitation", std::string());
  if (!reply) return fail(reply.error());
  return platform::read_reply<sim::AcceptInvitationResponse>(*reply, "bad accept response");
}

Result<session::SessionStatusView> join_session(auth::AuthContext& auth, session::SessionCore& core,
                                                std::string_view invite_token) {
  // Held until the function returns, so it covers the preview, the accept and finish_join. A
  // second call meanwhile gets a mark that is not held and is refused by ready_to_join.
  session::RunMark guard(core.joining);
  if (auto ready = ready_to_join(auth, core, guard, "sign in first, then enter your invite code"); !ready) {
    return fail(ready.error());
  }
  // Pasted codes often carry blanks: " AB12 " becomes "AB12", and a text of blanks alone becomes
  // empty and is refused before any request goes out.
  const std::string code(trim_unicode_white_space(invite_token));
  if (code.empty()) return fail(AppError::execution("invite code is required"));
  const auto client = platform::new_platform_client();
  auto preview = preview_invitation(auth, client, code);
  if (!preview) return fail(preview.error());
  // A reply can be well formed and still say no. Its reason is passed on to the user, with
  // "unknown reason" standing in when the platform gives none.
  if (!preview->ok) {
    return fail(AppError::execution(
        fmt::format("invitation not available: {}", preview->reason.value_or("unknown reason"))));
  }
  // The detail is dereferenced for the title and organization further down. Testing it here,
  // before the accept, means a preview without it fails while the invitation is still unaccepted.
  if (!preview->invitation) return fail(AppError::platform("invitation preview missing invitation detail"));
  auto accepted = accept_invitation(auth, client, code);
  if (!accepted) return fail(accepted.error());
  return finish_join(auth, core, client, accepted->sessionId, preview->invitation->simulation.title,
                     preview->invitation->organizationName);
}

Result<session::SessionStatusView> accept_invitation_by_id(auth::AuthContext& auth, session::SessionCore& core,
                                                           std::string_view invitation_id,
                                                           std::string_view organization_name,
                                                           std::string_view simulation_title) {
  // The same mark as in join_session, so a join by code and one from the inbox exclude each other
  // too.
  session::RunMark guard(core.joining);
  if (auto ready = ready_to_join(auth, core, guard, "sign in first, then accept an invitation"); !ready) {
    return fail(ready.error());
  }
  const auto client = platform::new_platform_client();
  // The id travels in the body here, not in the path, so it needs JSON quoting, which dump does,
  // and no segment encoding.
  const std::string body =
      nlohmann::json{{"invitationId", std::string(trim_unicode_white_space(invitation_id))}}.dump();
  auto reply = sim_api::call_platform(auth, client, "POST", "/api/sim/invitations/accept", "accept invitation", body);
  if (!reply) return fail(reply.error());
  auto accepted = platform::read_reply<sim::AcceptInvitationResponse>(*reply, "bad accept response");
  if (!accepted) return fail(accepted.error());
  // No preview is fetched on this way: the title and organization are those the page passed in,
  // and the title serves only as the fallback for the state when the fetched content names one.
  return finish_join(auth, core, client, accepted->sessionId, std::string(simulation_title),
                     std::string(organization_name));
}

Result<sim::ConsentResponse> record_consent(auth::AuthContext& auth, const platform::PlatformClient& client,
                                            std::string_view session_id, std::string_view policy_version) {
  const std::string body = json::to_json_text(ConsentBody{.accepted = true, .policyVersion = std::string(policy_version)});
  auto sent = sim_api::send_authorized(auth, client, "POST", sim_api::session_path(session_id, "/consent"), body);
  if (!sent) return fail(sent.error());
  // The status is read before the general reply check for two reasons: a 409 gets its own message
  // telling the user to re-open the assignment, and the reply is moved away on the next line.
  if (sent->status == 409) return fail(AppError::platform("consent policy changed; please re-open the assignment"));
  auto reply = platform::check_platform_reply(auth, std::move(*sent), "record consent");
  if (!reply) return fail(reply.error());
  return platform::read_reply<sim::ConsentResponse>(*reply, "bad consent response");
}

Result<session::SessionStatusView> accept_consent(auth::AuthContext& auth, session::SessionCore& core) {
  if (auto joined = core.state.require_joined_session(); !joined) return fail(joined.error());
  const auto fields = core.state.copy();
  // Both optionals are dereferenced below, so a joined session that lacks either one ends here.
  if (!fields.platform_session_id || !fields.consent_policy_version) return fail(AppError::no_session());
  // Repeating the command is harmless: once consent is marked, no request is sent and the current
  // snapshot is returned.
  if (!fields.consent_accepted) {
    auto recorded = record_consent(auth, platform::new_platform_client(), *fields.platform_session_id,
                                   *fields.consent_policy_version);
    if (!recorded) return fail(recorded.error());
    // Set only after the platform has confirmed. If the request fails the flag stays false, so the
    // user can try again and run_start keeps refusing to begin.
    core.state.update([](session::SessionFields& f) { f.consent_accepted = true; });
    if (auto persisted = session::persist_session(core.state); !persisted) return fail(persisted.error());
  }
  return core.state.snapshot_session();
}

Result<std::uint64_t> sync_state(auth::AuthContext& auth, session::SessionState& state,
                                 const std::optional<std::string>& notes,
                                 const std::optional<nlohmann::json>& workspace_snapshot) {
  if (auto active = state.require_active_session(); !active) return fail(active.error());
  auto session_id = state.get_platform_session_id();
  if (!session_id) return fail(session_id.error());
  // The revision this save claims to build on. With base 7, a successful save might return 8,
  // which is stored and returned; if the platform is already at 9, the save is a conflict.
  const std::uint64_t base = state.get_server_revision();
  StatePatch patch;
  patch.notes = notes;
  // A JSON null counts as no snapshot and leaves the patch's workspace unset, the same as an
  // argument that was not given.
  if (workspace_snapshot && !workspace_snapshot->is_null()) patch.workspace = *workspace_snapshot;
  auto outcome = sim_api::save_session_state(auth, platform::new_platform_client(), *session_id, patch, base);
  if (!outcome) return fail(outcome.error());
  if (const auto* conflict = std::get_if<sim_api::StateConflicted>(&*outcome)) {
    // The platform's revision is stored even though the save failed. After a conflict of 7 against
    // 9 the caller gets an error naming both, and the next call goes out with base 9.
    if (auto stored = session::store_server_revision(state, conflict->revision); !stored) return fail(stored.error());
    return fail(AppError::revision_conflict(base, conflict->revision));
  }
  // Relies on the outcome being either conflicted or saved; a further alternative would make
  // std::get throw here.
  const std::uint64_t revision = std::get<sim_api::StateSaved>(*outcome).revision;
  if (auto stored = session::store_server_revision(state, revision); !stored) return fail(stored.error());
  return revision;
}

// The handlers capture core and auth by reference and run later, so both must outlive the table.
void register_session_join_commands(CommandTable& table, session::SessionCore& core, auth::AuthContext& auth) {
  table.add(async_command(
      "join_session", with_args(args::text("inviteToken")),
      [&core, &auth](const std::string& token) { return join_session(auth, core, token); }, json::WriteResult{}));
  // All three arguments are plain strings matched by position. Changing the order of the names
  // without the lambda's parameters would still compile and swap the values.
  table.add(async_command(
      "accept_invitation_by_id",
      with_args(args::text("invitationId"), args::text("organizationName"), args::text("simulationTitle")),
      [&core, &auth](const std::string& id, const std::string& organization, const std::string& title) {
        return accept_invitation_by_id(auth, core, id, organization, title);
      },
      json::WriteResult{}));
  table.add(async_command(
      "accept_consent", with_args(), [&core, &auth] { return accept_consent(auth, core); }, json::WriteResult{}));
  table.add(async_command(
      "sync_state", with_args(args::optional_text("notes"), args::optional_json_value("workspaceSnapshot")),
      [&core, &auth](const std::optional<std::string>& notes, const std::optional<nlohmann::json>& snapshot) {
        return sync_state(auth, core.state, notes, snapshot);
      }));
}

}  // namespace varnex::session_setup
