/*
 * Runs the workspace's tests on the platform: it snapshots the files, posts them under the stored
 * platform session, and maps the reply to the same record type a local run returns. The
 * fingerprint and the request body come from one snapshot, so the fingerprint in the result
 * describes exactly the files that were sent. Each failing step returns its error at once, so the
 * local event is recorded only for a reply that carries a run.
 */
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "auth/authorized.hpp"
#include "events/event_log.hpp"
#include "platform/platform_client.hpp"
#include "sim_api/sim_calls.hpp"
#include "test_runs/test_runs.hpp"
#include "util/time.hpp"
#include "util/uuid.hpp"

namespace varnex::test_runs {
namespace {

using SteadyClock = std::chrono::steady_clock;

// `run` is moved out of the same reply that `reply` refers to, so by now `reply.run` is spent.
// Only `runId` may be read from `reply`; everything else comes from `run`.
records::TestRunResult map_remote_run(const sim::RemoteRunResponse& reply, sim::RemoteRun run,
                                      std::string fingerprint, std::uint64_t duration_ms) {
  records::TestRunResult result;
  result.mode = "remote";
  result.status = std::move(run.status);
  result.passed = run.summary.passed;
  result.failed = run.summary.failed;
  result.errors = run.summary.errors;
  // Widening the first count makes each addition 64-bit. Skipped tests show up only here: 3
  // passed, 1 failed, 0 errors and 2 skipped give a total of 6.
  result.total = std::uint64_t{run.summary.passed} + run.summary.failed + run.summary.errors + run.summary.skipped;
  result.duration_ms = duration_ms;
  result.stdout_text = std::move(run.output);
  result.truncated = run.outputTruncated;
  result.status_reason = std::move(run.statusReason);
  result.run_id = reply.runId;
  result.snapshot_hash = std::move(run.candidateSnapshotHash);
  result.workspace_fingerprint = std::move(fingerprint);
  result.suite_version = std::move(run.suiteVersion);
  result.tests = std::move(run.tests);
  result.restored_trusted = std::move(run.restoredTrusted);
  result.ignored = std::move(run.ignored);
  return result;
}

}  // namespace

std::string new_client_run_id() {
  std::string id = "run-";
  for (const char c : random_uuid_v4()) {
    if (c != '-') id.push_back(c);
  }
  return id;
}

Result<records::TestRunResult> run_remote_tests(auth::AuthContext& auth, session::SessionCore& core,
                                                const std::filesystem::path& root, const RemoteRunLimits& limits) {
  auto session_id = core.state.get_platform_session_id();
  if (!session_id) return fail(session_id.error());
  std::vector<LeftOutEntry> left_out;
  auto files = snapshot_workspace_map(root, &left_out);
  if (!files) return fail(files.error());
  // Stored before the request goes out, so the sync summary reflects this snapshot even when the
  // run then fails.
  core.sync.set_left_out(std::move(left_out));
  // Must come before the next statement, which moves the files into the request body.
  std::string fingerprint = fingerprint_workspace(*files);
  records::RemoteRunBody body{new_client_run_id(), std::move(*files)};

  // Started after the snapshot: the duration covers building the request, the network and the
  // reading of the reply, not the tests alone.
  const auto started = SteadyClock::now();
  const auto client = platform::new_platform_client();
  auto request = platform::build_authorized_request(auth, client, "POST", sim_api::session_path(*session_id, "/runs"));
  if (!request) return fail(request.error());
  request->json_body(json::to_json_text(body));
  request->timeout = limits.request_timeout;
  auto sent = platform::send_request(client.client, *request, "could not reach the test runner");
  if (!sent) return fail(sent.error());
  auto reply = platform::check_platform_reply(auth, std::move(*sent), "run tests");
  if (!reply) return fail(reply.error());
  auto answer = platform::read_reply<sim::RemoteRunResponse>(*reply, "bad test run response");
  if (!answer) return fail(answer.error());
  // A well-formed reply without a run is reported as an error; nothing here polls for the result.
  if (!answer->run) {
    return fail(AppError::execution("the test run is still in progress on the platform; try again in a moment"));
  }
  const std::uint64_t duration = whole_ms_since(started);
  records::TestRunResult result = map_remote_run(*answer, std::move(*answer->run), std::move(fingerprint), duration);

  // map_remote_run sets passed and failed on each call, so they can be dereferenced here. The
  // outcome of recording the event is dropped, so a finished run is still returned when recording
  // fails.
  const nlohmann::json payload = {{"mode", "remote"},
                                  {"status", result.status},
                                  {"passed", *result.passed},
                                  {"failed", *result.failed},
                                  {"snapshot_hash", *result.snapshot_hash}};
  (void)events::record_local_event(core.state, core.seq, "tests_run", payload);
  return result;
}

}  // namespace varnex::test_runs
