/*
 * Runs a fixed set of Node.js checks against the candidate's retry module and returns the raw exit
 * code and output, and separately probes whether Node.js and the workspace folder are usable. Both
 * entry points take the folder from sample_folder, and both take the search path, time limit and
 * stop signal from the settings. A test run writes the two modules first, then starts Node.js in
 * that folder with a reduced environment, then collects the output. A check that fails is a normal
 * result; an error means that the run itself could not be completed.
 */
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "computer_checks/computer_checks.hpp"
#include "os/find_executable.hpp"
#include "os/process/process.hpp"
#include "session/file_io.hpp"
#include "files/atomic_file.hpp"
#include "util/time.hpp"
#include "util/unicode.hpp"

namespace varnex::computer_checks {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Seventeen lines, each ending in a line feed.
constexpr std::string_view kChecksScript =
    "import assert from \"node:assert/strict\";\n"
    "import { retryDelay, shouldRetry } from \"./retry.mjs\";\n"
    "const cases = [\n"
    "  [\"first attempt uses the base delay\", () => assert.equal(retryDelay(0), 250)],\n"
    "  [\"delay doubles between attempts\", () => assert.equal(retryDelay(2), 1000)],\n"
    "  [\"delay never exceeds the configured cap\", () => assert.equal(retryDelay(8), 4000)],\n"
    "  [\"invalid attempts are rejected\", () => assert.throws(() => retryDelay(-1), RangeError)],\n"
    "  [\"rate limits and server errors can retry\", () => { assert.equal(shouldRetry(429), true); "
    "assert.equal(shouldRetry(503), true); }],\n"
    "  [\"client errors are not retried\", () => assert.equal(shouldRetry(400), false)],\n"
    "];\n"
    "const results = [];\n"
    "for (const [id, check] of cases) {\n"
    "  try { check(); results.push({ id, origin: \"provided\", outcome: \"passed\" }); console.log(`PASS ${id}`); }\n"
    "  catch (error) { results.push({ id, origin: \"provided\", outcome: \"failed\", message: error instanceof Error "
    "? error.message : String(error) }); console.log(`FAIL ${id}`); }\n"
    "}\n"
    "console.log(`VARNEX_SAMPLE_RESULT=${JSON.stringify(results)}`);\n"
    "process.exitCode = results.some((r) => r.outcome === \"failed\") ? 1 : 0;\n";

constexpr std::string_view kReadiness = "Varnex sample environment check";

// The first entry with this name wins. Nullopt means the name is absent, which callers can tell
// apart from a variable set to an empty value.
std::optional<std::string> variable(const SampleSettings& settings, std::string_view name) {
  for (const auto& [key, value] : settings.environment) {
    if (key == name) return value;
  }
  return std::nullopt;
}

AppError node_start_failure(std::string_view why) {
  return AppError::execution(
      fmt::format("Could not start Node.js: {}. Install Node.js and retry the environment check.", why));
}

}  // namespace

std::string_view sample_checks_script() { return kChecksScript; }

// An empty app_data is refused because joining onto it would give the relative path
// "sample-workspace", which depends on the process's current directory.
Result<std::filesystem::path> sample_folder(const AppFolders& folders) {
  if (folders.app_data.empty()) return fail(AppError::no_session());
  return folders.app_data / "sample-workspace";
}

Result<records::SampleRunResult> sample_run_tests(const AppFolders& folders, std::string_view content,
                                                  const SampleSettings& settings) {
  // Checked before anything touches the disk. Content of exactly the limit is still accepted.
  if (content.size() > kSampleContentLimit) return fail(AppError::execution("Sample file is too large"));
  auto folder = sample_folder(folders);
  if (!folder) return fail(folder.error());
  // The client's own, like every folder it makes.
  if (auto made = make_folders(*folder, 0700); !made) return fail(made.error());
  // The name and place are fixed by the script, which imports "./retry.mjs" and so needs both
  // files side by side.
  if (auto written = session::write_in_place(*folder / "retry.mjs", content); !written) return fail(written.error());
  if (auto written = session::write_in_place(*folder / "checks.mjs", kChecksScript); !written) {
    return fail(written.error());
  }

  // Taken after the files are written, so the duration covers finding, starting and running
  // Node.js but not the disk work.
  const auto started = SteadyClock::now();
  // Only the search path and the temporary folders reach the tests.
  os::Environment env{{"PATH", variable(settings, "PATH").value_or("")}};
  // A variable that is unset is left out of the child's environment, not passed on as empty.
  for (const char* name : {"TMPDIR", "TEMP", "TMP"}) {
    if (auto value = variable(settings, name)) env.emplace_back(name, std::move(*value));
  }
  // PATH is the first entry of env and later ones are appended, so front() is the search path the
  // child will also get. It has to be read before env is moved into the process below.
  const auto node = os::find_executable_on_path("node", env.front().second);
  if (!node) return fail(node_start_failure(std::strerror(ENOENT)));
  auto child = os::ChildProcess::start(os::ProcessSpec{*node, {"checks.mjs"}, std::move(env), *folder});
  if (!child) return fail(node_start_failure(child.error().text()));
  os::RunLimits limits;
  limits.timeout = settings.limit;
  limits.stop = settings.stop;
  auto outcome = child->collect(limits);
  if (!outcome) return fail(AppError::io(outcome.error().text()));
  // A timeout, a stop request and a missing exit status all end here, so the exit can be
  // dereferenced below.
  if (outcome->timed_out || outcome->stopped || !outcome->exit) {
    return fail(AppError::execution("Sample test runner timed out after 10 seconds."));
  }
  records::SampleRunResult result;
  result.duration_ms = whole_ms_since(started);
  // A non-zero code is passed on as data. If retryDelay(8) returned 64000 instead of 4000, the
  // script would print a FAIL line and exit with 1, and the caller would still get a successful
  // result holding that 1.
  result.exit_code = outcome->exit->code;
  result.stderr_text = utf8_lossy(outcome->err.bytes);
  result.stdout_text = utf8_lossy(outcome->out.bytes);
  return result;
}

// A missing or broken Node.js only leaves the runtime fields as they were; the one error returned
// is for a workspace path that cannot be formed.
Result<records::SampleReadiness> sample_checks(const AppFolders& folders, const SampleSettings& settings) {
  records::SampleReadiness readiness;
  // Bounded, and killed with its group when it hangs: a node that never
  // answers must not hold the check for ever.
  if (const auto node = os::find_executable_on_path("node", variable(settings, "PATH").value_or(""))) {
    os::RunLimits limits;
    limits.timeout = settings.limit;
    limits.stop = settings.stop;
    auto outcome = os::run_process(os::ProcessSpec{*node, {"--version"}, std::nullopt, std::nullopt}, limits);
    if (outcome && !outcome->timed_out && !outcome->stopped && outcome->exit) {
      // Runtime needs a normal exit with code 0. The version is stored either way, with the line
      // feed that ends the output trimmed off.
      readiness.runtime = outcome->exit->code == 0 && outcome->exit->signal == 0;
      readiness.version = std::string(trim_unicode_white_space(utf8_lossy(outcome->out.bytes)));
    }
  }
  auto folder = sample_folder(folders);
  if (!folder) return fail(folder.error());
  // The file is tried only once the folder exists, and a failure of either gives false, not an
  // error.
  readiness.storage =
      make_folders(*folder, 0700).has_value() && session::write_in_place(*folder / "readiness.txt", kReadiness).has_value();
  return readiness;
}

}  // namespace varnex::computer_checks
