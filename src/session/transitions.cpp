#include "session/transitions.hpp"

#include "session/session_files.hpp"

namespace varnex::session {

void apply_joined_session(SessionFields& f, std::string platform_session_id, std::optional<std::string> title,
                          std::optional<std::string> organization, const sim::FullSession& session) {
  f.status = SessionStatus::joined;
  f.platform_session_id = std::move(platform_session_id);
  f.title = std::move(title);
  f.organization = std::move(organization);
  f.duration_minutes = session.session.durationMinutes;
  f.started_at = session.session.startedAt;
  f.ends_at = session.session.endsAt;
  f.consent_accepted = session.gate.consentAccepted;
  f.consent_policy_version = session.gate.consentPolicyVersion;
  f.server_revision = session.state.revision;
}

void mark_session_submitted(SessionCore& core) {
  auto id = core.state.update([](SessionFields& f) {
    f.status = SessionStatus::submitted;
    return f.platform_session_id;
  });
  core.sync.reset_after_submit();
  if (id) remove_lock_file(core.state, *id);
  persist_session(core.state);
}

void clear_session_state(SessionCore& core) {
  auto id = core.state.update([](SessionFields& f) { return f.platform_session_id; });
  if (id) remove_lock_file(core.state, *id);
  core.state.replace(SessionFields{});
  core.recovery.set(RecoveryNone{});
  remove_active_pointer(core.state);
}

}  // namespace varnex::session
