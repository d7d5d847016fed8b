/*
 * Runs the scenario's test command as a child process in the workspace and turns what it did into
 * a result record. The workspace is fingerprinted first, then the program is found, started and
 * collected under the caller's limits. Trouble before or while collecting is returned as an error,
 * while a time-out, a stop or too much output still gives a result, told apart by its status.
 */
#include <cerrno>
#include <cstring>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "events/session_events.hpp"
#include "os/opener_scheme.hpp"
#include "session_setup/materialize.hpp"
#include "test_runs/test_runs.hpp"
#include "util/time.hpp"
#include "util/unicode.hpp"

namespace varnex::test_runs {
namespace {

using SteadyClock = std::chrono::steady_clock;

// An unset PATH becomes empty text, since a string cannot be built from null. This is only the
// last place searched for the program; the child gets a PATH of its own.
std::string client_path() {
  const char* path = std::getenv("PATH");
  return path != nullptr ? path : "";
}

// Null keeps "no count found" apart from a real 0.
nlohmann::json count_or_null(const std::optional<std::uint32_t>& count) {
  return count ? nlohmann::json(*count) : nlohmann::json(nullptr);
}

}  // namespace

Result<records::TestRunResult> run_local_tests(auth::AuthContext& auth, session::SessionCore& core,
                                               const std::filesystem::path& root, const LocalRunLimits& limits) {
  auto command = session::load_test_command(core.state);
  if (!command) return fail(command.error());
  // Also makes front() and begin() + 1 below valid.
  if (command->empty()) return fail(AppError::execution("scenario has no test command"));

  // Taken before the child can change anything.
  std::vector<LeftOutEntry> left_out;
  auto files = snapshot_workspace_map(root, &left_out);
  if (!files) return fail(files.error());
  core.sync.set_left_out(std::move(left_out));
  const std::string fingerprint = fingerprint_workspace(*files);
  // Only the digest is needed from here on, so the file texts are not held while the child runs.
  files->clear();

  const auto started = SteadyClock::now();
  // The root is made absolute because the child works inside it: from within "ws", a relative
  // "ws/run.sh" would mean "ws/ws/run.sh".
  const auto program = resolve_test_program(command->front(), std::filesystem::absolute(root),
                                            os::own_executable().parent_path(), client_path());
  if (!program) {
    return fail(AppError::execution(fmt::format("failed to spawn test runner: {}", std::strerror(ENOENT))));
  }
  os::ProcessSpec spec;
  spec.program = *program;
  spec.args.assign(command->begin() + 1, command->end());
  spec.environment = test_child_environment(os::current_environment());
  spec.working_dir = root;
  auto child = os::ChildProcess::start(spec);
  if (!child) return fail(AppError::execution(fmt::format("failed to spawn test runner: {}", child.error().text())));

  os::RunLimits run_limits;
  run_limits.out = os::StreamCap{limits.output_limit, os::Overflow::KeepPrefix};
  run_limits.err = os::StreamCap{limits.output_limit, os::Overflow::DropCrossingRead};
  run_limits.timeout = limits.deadline;
  run_limits.kill_grace = limits.kill_grace;
  run_limits.stop = limits.stop;
  auto outcome = child->collect(run_limits);
  if (!outcome) return fail(AppError::execution(fmt::format("wait failed: {}", outcome.error().text())));

  records::TestRunResult result;
  result.mode = "local";
  // A child whose group still held a pipe at the deadline ends as a time-out
  // even when the child itself had exited.
  const bool ended_in_time = !outcome->timed_out && !outcome->stopped && outcome->exit;
  // "completed" says the child ended in time, not that the tests passed. A stopped run is also
  // "timeout", with no exit code.
  result.status = ended_in_time ? "completed" : "timeout";
  if (ended_in_time) result.exit_code = outcome->exit->code;
  // Comes after the status above so that it wins: exit code 0 with too much output gives
  // "output_limit" and keeps the 0. Overflow on standard error changes neither field.
  if (outcome->out.overflowed) result.status = "output_limit";
  result.truncated = outcome->out.overflowed;
  result.duration_ms = whole_ms_since(started);
  result.stdout_text = utf8_lossy(outcome->out.bytes);
  result.stderr_text = utf8_lossy(outcome->err.bytes);
  const TestCounts counts = parse_test_counts(result.stdout_text);
  result.passed = counts.passed;
  result.failed = counts.failed;
  // Widened before adding, so two large 32-bit counts cannot wrap. 7 passed with no failed count
  // gives 7; without a passed count the total stays unset.
  if (counts.passed) result.total = std::uint64_t{*counts.passed} + counts.failed.value_or(0);
  result.workspace_fingerprint = fingerprint;

  // A client that is closing does not wait on the platform for the event.
  if (!outcome->stopped) {
    const nlohmann::json payload = {{"status", result.status},
                                    {"passed", count_or_null(result.passed)},
                                    {"failed", count_or_null(result.failed)},
                                    {"duration_ms", result.duration_ms}};
    (void)events::record_session_event(auth, core, "tests_run", payload);
  }
  return result;
}

}  // namespace varnex::test_runs
