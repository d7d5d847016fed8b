/*
 * Starts a joined session: begin_session lets one start through at a time and run_start carries it
 * out. Version, preflight, fetch and the test runner lookup come first, then the platform's start,
 * then the workspace on disk. Each of these steps reports its progress to the page, and the first
 * failure ends the run. The session fetched before the start is the one written to disk
 * afterwards, and the shared state turns active only once the workspace exists.
 */
#include "session_setup/session_start.hpp"

#include <atomic>

#include <fmt/format.h>

#include "events/event_log.hpp"
#include "command/command_row.hpp"
#include "os/find_executable.hpp"
#include "sim_api/sim_calls.hpp"
#include "session_setup/materialize.hpp"
#include "session/session_files.hpp"
#include "version/version_check.hpp"

namespace varnex::session_setup {
namespace {

std::string preflight_body() {
  nlohmann::json body = {{"localStorageOk", true},
                         {"userAgent", std::string(platform::kUserAgent)},
                         {"viewportHeight", 900},
                         {"viewportWidth", 1440}};
  return body.dump();
}

// The scenario's test command: the package's, else the workbench's list of
// texts, else none.
std::vector<std::string> test_command(const sim::FullSession& session) {
  // An empty command in the package does not count as a choice; the workbench is asked next.
  if (session.file_package && !session.file_package->testCommand.empty()) return session.file_package->testCommand;
  std::vector<std::string> out;
  if (!session.workbench.is_object()) return out;
  const auto it = session.workbench.find("testCommand");
  if (it == session.workbench.end() || !it->is_array()) return out;
  for (const auto& part : *it) {
    // One part that is not text voids the whole list: "pytest" followed by the number 3 gives no
    // command at all, since leaving out an argument would yield a different command.
    if (!part.is_string()) return {};
    out.push_back(part.get<std::string>());
  }
  return out;
}

Result<void> find_test_runner(const sim::FullSession& session) {
  // With remote execution no local runner is needed, so its absence must not block the start. A
  // scenario without a test command passes below for the same reason.
  if (session.file_package && session.file_package->execution == "remote") return {};
  const auto command = test_command(session);
  if (command.empty()) return {};
  // Searched in the fixed folders that local test runs also use, not in the app's own PATH; a
  // runner found elsewhere would pass here and then be missing when the tests run.
  if (os::find_executable_on_path(command.front(), session::kTestRunPath)) return {};
  std::string folders(session::kTestRunPath);
  // Makes the list readable for the message. The first colon, at index 14, becomes a comma and a
  // blank, and the search resumes at 16, the start of the next folder; the result is
  // "/usr/local/bin, /usr/bin, /bin".
  for (std::size_t at = folders.find(':'); at != std::string::npos; at = folders.find(':', at + 2)) {
    folders.replace(at, 1, ", ");
  }
  return fail(AppError::execution(fmt::format(
      "the scenario's test runner '{}' was not found on this computer (looked in {}). Install it to run tests "
      "locally, or contact support — your timer has not started.",
      command.front(), folders)));
}

// Runs one step between its "started" and its "ok" or "failed".
template <class F>
auto step(AppHandle* app, std::string_view name, F&& body) -> decltype(body()) {
  session::emit_provision_progress(app, name, "started");
  // The body may return any Result type, and it is handed back unchanged, error included. The
  // helper only reports; stopping is up to the caller, which is why run_start tests each outcome.
  auto out = body();
  if (!out) {
    session::emit_provision_progress(app, name, "failed", error_message(out.error()));
  } else {
    session::emit_provision_progress(app, name, "ok");
  }
  return out;
}

Result<session::SessionStatusView> run_start(auth::AuthContext& auth, session::SessionCore& core,
                                             version::VersionCheckCache& versions, AppHandle* app) {
  // This check and the session id come before the first step, so their failures reach the page
  // only as the command's error, without a progress event.
  if (!core.state.copy().consent_accepted) {
    return fail(AppError::execution("consent must be accepted before starting"));
  }
  auto session_id = core.state.get_platform_session_id();
  if (!session_id) return fail(session_id.error());
  const auto client = platform::new_platform_client();

  auto version = step(app, "version", [&versions]() -> Result<void> {
    const auto status = version::client_version_status(versions);
    // Only a Blocked status stops the start; any other outcome of the version check lets it go on.
    if (const auto* blocked = std::get_if<version::Blocked>(&status)) {
      return fail(AppError::version_blocked(blocked->current, blocked->minimum));
    }
    return {};
  });
  if (!version) return fail(version.error());

  session::emit_provision_progress(app, "preflight", "started");
  auto preflight = [&]() -> Result<sim::PreflightResponse> {
    auto reply = sim_api::call_platform(auth, client, "POST", sim_api::session_path(*session_id, "/preflight"),
                                         "record preflight", preflight_body());
    if (!reply) return fail(reply.error());
    return platform::read_reply<sim::PreflightResponse>(*reply, "bad preflight response");
  }();
  if (!preflight) {
    session::emit_provision_progress(app, "preflight", "failed", error_message(preflight.error()));
    return fail(preflight.error());
  }
  session::emit_provision_progress(app, "preflight", "ok");
  // A readable reply may still refuse the start. Both flags must be true, and a refusal sends
  // "failed" for the step after the "ok" that stood for the reply itself.
  if (!preflight->ok || !preflight->canStart) {
    constexpr std::string_view text = "preflight did not pass; check your connection and try again";
    session::emit_provision_progress(app, "preflight", "failed", std::string(text));
    return fail(AppError::execution(std::string(text)));
  }

  auto fetched = step(app, "fetch", [&] { return sim_api::fetch_session(auth, client, *session_id); });
  if (!fetched) return fail(fetched.error());
  auto runtime = step(app, "runtime", [&] { return find_test_runner(*fetched); });
  if (!runtime) return fail(runtime.error());
  // The platform's timer starts with this call, so every check that could turn the user away
  // stands above it. Moving one below would cost the candidate time.
  auto started = step(app, "start", [&]() -> Result<sim::StartResponse> {
    auto reply =
        sim_api::call_platform(auth, client, "POST", sim_api::session_path(*session_id, "/start"), "start session");
    if (!reply) return fail(reply.error());
    return platform::read_reply<sim::StartResponse>(*reply, "bad start response");
  });
  if (!started) return fail(started.error());
  auto workspace = step(app, "materialize", [&]() -> Result<std::filesystem::path> {
    // The lock file is written before the workspace, and without it the workspace is not
    // attempted. Both belong to one step, so the page sees either failure as "materialize".
    if (auto locked = session::write_lock_file(core.state, *session_id); !locked) return fail(locked.error());
    return session::materialize_scenario(core.state, *fetched);
  });
  if (!workspace) return fail(workspace.error());

  // Needs the results of three steps: the folder from materialize, the times from the start reply
  // and the revision from the fetch. Setting the status earlier would show an active session
  // without a workspace.
  core.state.update([&](session::SessionFields& f) {
    f.status = session::SessionStatus::active;
    f.workspace_root = *workspace;
    f.started_at = started->startedAt;
    f.ends_at = started->endsAt;
    f.server_revision = fetched->state.revision;
  });
  core.sync.reset_for_new_session();
  if (auto logged = events::record_local_event(core.state, core.seq, "session_started", nlohmann::json::object());
      !logged) {
    return fail(logged.error());
  }
  if (auto persisted = session::persist_session(core.state); !persisted) return fail(persisted.error());
  return core.state.snapshot_session();
}

}  // namespace

Result<session::SessionStatusView> begin_session(auth::AuthContext& auth, session::SessionCore& core,
                                                 version::VersionCheckCache& versions, AppHandle* app) {
  if (auto joined = core.state.require_joined_session(); !joined) return fail(joined.error());
  // The exchange sets the flag and returns its old value in one atomic step, so of two
  // simultaneous calls only one sees false. The refused call returns before the store below and so
  // leaves the running start's flag alone.
  if (core.starting.exchange(true)) return fail(AppError::execution("the session is already starting"));
  auto out = run_start(auth, core, versions, app);
  core.starting.store(false);
  return out;
}

void register_session_start_commands(CommandTable& table, session::SessionCore& core,
                                     version::VersionCheckCache& versions, auth::AuthContext& auth) {
  // The handler receives the app as a reference, so the pointer passed on is not null on this
  // path. The captured references must outlive the table.
  table.add(async_command(
      "begin_session", with_args(args::app()),
      [&core, &versions, &auth](AppHandle& app) { return begin_session(auth, core, versions, &app); },
      json::WriteResult{}));
}

}  // namespace varnex::session_setup
