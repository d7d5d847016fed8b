/*
 * Chooses between the local and the remote test run and registers the commands that start them.
 * The package description is read again on each run, after the session and workspace root checks,
 * so an edit to it applies to the next run.
 */
#include "command/command_row.hpp"
#include "records/json/json.hpp"
#include "test_runs/test_runs.hpp"
#include "session/file_io.hpp"

namespace varnex::test_runs {

bool package_requests_remote_run(const std::filesystem::path& root) {
  auto text = session::read_package_description(root);
  // Unreadable text, invalid JSON and a non-object all mean false, so run_tests falls back to the
  // local run instead of failing.
  if (!text) return false;
  auto value = json::read_json_value(*text);
  if (!value || !value->is_object()) return false;
  const auto execution = value->find("execution");
  return execution != value->end() && execution->is_string() && execution->get_ref<const std::string&>() == "remote";
}

Result<records::TestRunResult> run_tests(auth::AuthContext& auth, session::SessionCore& core,
                                         const TestRunOptions& options) {
  if (auto active = core.state.require_active_session(); !active) return fail(active.error());
  auto root = core.state.get_workspace_root();
  if (!root) return fail(root.error());
  if (package_requests_remote_run(*root)) return run_remote_tests(auth, core, *root, options.remote);
  return run_local_tests(auth, core, *root, options.local);
}

void register_test_run_commands(CommandTable& table, session::SessionCore& core, auth::AuthContext& auth,
                                std::stop_token stopping) {
  TestRunOptions options;
  options.local.stop = std::move(stopping);
  // `options` is captured by value and keeps its own stop token; `core` and `auth` are captured by
  // reference and must outlive the table's commands.
  table.add(async_command(
      "run_tests", with_args(), [&core, options, &auth] { return run_tests(auth, core, options); },
      json::WriteResult{}));
  table.add(sync_command(
      "workspace_fingerprint", with_args(), [&core] { return workspace_fingerprint(core); }));
}

}  // namespace varnex::test_runs
