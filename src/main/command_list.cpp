/*
 * Fills the command table at start-up by letting each module add its own rows, and fills the
 * deep-link routes from the same application state. A module is handed either the whole AppState
 * or just the members it works with. Rows that need a session go in last, and only when the state
 * has one; without it they are absent, and the dispatcher finds no row for a call to them.
 */
#include "main/command_list.hpp"

#include "auth/auth.hpp"
#include "bug_report/bug_report.hpp"
#include "capture_sessions/capture_sessions.hpp"
#include "main/deep_links.hpp"
#include "platform/app_info.hpp"
#include "version/version_check.hpp"
#include "session/session_commands.hpp"
#include "workspace/workspace_files.hpp"
#include "diagnostics_report/diagnostics_report.hpp"
#include "chat/chat.hpp"
#include "task/standard/standard.hpp"
#include "task/authored/authored.hpp"
#include "task/editor/editor.hpp"
#include "inbox/inbox.hpp"
#include "task/editor/seal.hpp"
#include "session_setup/session_join.hpp"
#include "session_setup/session_start.hpp"
#include "events/session_events.hpp"
#include "sync/sync_push.hpp"
#include "submission/submission.hpp"
#include "projects/projects.hpp"
#include "reports/reports.hpp"
#include "collect/collect_commands.hpp"
#include "connections/connections.hpp"
#include "passport/passport.hpp"
#include "profile/profile.hpp"
#include "project_upload/project_upload.hpp"
#include "local_data/local_data.hpp"
#include "computer_checks/computer_checks.hpp"
#include "test_runs/test_runs.hpp"

namespace varnex {

// Reads state.session once, so the session must be in place before this call; one set later adds
// no rows.
void register_all_commands(CommandTable& table, AppState& state, const TaskStates& tasks) {
  // One line per module, each adding its rows together with their bodies.
  auth::register_auth_commands(table, state);
  platform::register_platform_commands(table, state);
  version::register_version_commands(table, state);
  bug_report::register_bug_report_commands(table, state);
  // The row added here keeps a reference to state.pending_link, so the state must outlive the
  // table.
  register_deep_link_commands(table, state);
  inbox::register_inbox_commands(table, state.auth);
  task::standard::register_standard_commands(table, state);
  task::authored::register_authored_commands(table, tasks.authored);
  task::editor::register_editor_commands(table, tasks.editor);
  // Separate from the editor rows above because it works from state.eng, not from the editor's
  // state.
  task::editor::register_editor_seal_command(table, state.eng);
  projects::register_projects_commands(table, state);
  reports::register_reports_commands(table, state);
  collect::register_collect_commands(table, state);
  capture_sessions::register_capture_commands(table, state.auth);
  project_upload::register_project_upload_commands(table, state);
  passport::register_passport_commands(table, state.auth);
  profile::register_profile_commands(table, state.auth);
  connections::register_connections_commands(table, state.auth);
  local_data::register_local_data_commands(table, state);
  computer_checks::register_computer_check_commands(table, state);
  // Registrations inside dereference the session with no check of their own, so a new one that
  // needs it belongs in this block.
  if (state.session != nullptr) {
    session::register_session_commands(table, *state.session);
    workspace::register_workspace_commands(table, *state.session);
    diagnostics_report::register_diagnostics_commands(table, *state.session, state.recent_errors);
    chat::register_chat_commands(table, state.session->state, state.auth);
    events::register_session_event_commands(table, *state.session, state.auth);
    sync::register_sync_push_commands(table, *state.session, state.auth);
    submission::register_submission_commands(table, *state.session, state.recent_errors, state.auth);
    session_setup::register_session_join_commands(table, *state.session, state.auth);
    session_setup::register_session_start_commands(table, *state.session, state.version_check, state.auth);
    // stopping() is evaluated here, once, at registration; the module receives its result, not the
    // runtime.
    test_runs::register_test_run_commands(table, *state.session, state.auth, state.runtime.stopping());
  }
}

void connect_deep_link_routes(DeepLinkRoutes& routes, AppState& state) {
  // Replaces both routes at once. Until this has run they may be empty, and calling an empty
  // std::function throws std::bad_function_call.
  routes = deep_link_routes(state.pending_link, state.auth);
}

}  // namespace varnex
