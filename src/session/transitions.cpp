#include "session/transitions.hpp"

#include "session/session_files.hpp"

#include "diagnostics/recent_errors.hpp"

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

void mark_session_submitted(SessionCore& core, RecentErrorLog& errors) {
  auto id = core.state.update([](SessionFields& f) {
    f.status = SessionStatus::submitted;
    return f.platform_session_id;
  });
  core.sync.reset_after_submit();
  if (id) remove_lock_file(core.state, *id);
  // Nothing to answer here: a record left behind still says active, so the
  // failure goes to the recent-error log.
  if (auto persisted = persist_session(core.state); !persisted) {
    errors.record(error_code(persisted.error().kind()), error_message(persisted.error()));
  }
}

void clear_session_state(SessionCore& core) {
  // Taken and reset in one holding: a join that lands in between would
  // otherwise survive the sign-out.
  auto id = core.state.update([](SessionFields& f) {
    auto previous = std::move(f.platform_session_id);
    f = SessionFields{};
    return previous;
  });
  if (id) remove_lock_file(core.state, *id);
  core.recovery.set(RecoveryNone{});
  remove_active_pointer(core.state);
}

}  // namespace varnex::session
