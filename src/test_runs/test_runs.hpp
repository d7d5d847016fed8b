// Test runs of the active simulation workspace: locally, as a child process
// in a cleaned environment with capped output, or on the platform's runner;
// the pass and fail counts read from a local run's output; and the
// workspace fingerprint every result carries.
//
// run_tests runs on a worker (it waits on a child or the network);
// workspace_fingerprint on the main thread. Nothing here holds a lock while
// it waits: the session accessors lock only for the moment of each call.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "command/command_table.hpp"
#include "error/app_error.hpp"
#include "os/process/process.hpp"
#include "records/test_runs/test_run_records.hpp"
#include "session/session_core.hpp"

namespace varnex::auth {
class AuthContext;
}

namespace varnex::test_runs {

// Each output stream of a local run keeps at most this many bytes.
inline constexpr std::size_t kOutputLimit = 262144;
// Lines from the end of the output searched for the counts.
inline constexpr std::size_t kCountLines = 5;

struct LocalRunLimits {
  // One deadline from the start over both streams and the exit.
  std::chrono::milliseconds deadline = std::chrono::seconds(120);
  // How long a killed child is waited for before a background thread reaps it.
  std::chrono::milliseconds kill_grace = std::chrono::seconds(5);
  std::size_t output_limit = kOutputLimit;
  // Requested when the client closes: the run's process group is killed.
  std::stop_token stop{};
};

struct RemoteRunLimits {
  std::chrono::milliseconds request_timeout = std::chrono::seconds(200);
};

struct TestRunOptions {
  LocalRunLimits local{};
  RemoteRunLimits remote{};
};

// ---- the workspace fingerprint

// Path to whole text, one entry per snapshot file; std::map keeps the paths
// in byte order.
using SnapshotMap = std::map<std::string, std::string>;

// The snapshot of the workspace files as a map; the snapshot's error as it
// is. What it left out goes to `left_out` when given.
Result<SnapshotMap> snapshot_workspace_map(const std::filesystem::path& root,
                                           std::vector<LeftOutEntry>* left_out = nullptr);
// SHA-256 over path, 0x00, text, 0x00 of every entry in path order, fed
// piece by piece; 64 lower-case hex digits.
std::string fingerprint_workspace(const SnapshotMap& files);
// Any session with a workspace root (NoSession without one).
Result<std::string> workspace_fingerprint(const session::SessionState& state,
                                          std::vector<LeftOutEntry>* left_out = nullptr);
// The command: the same, and what the snapshot left out becomes the sync
// summary's.
Result<std::string> workspace_fingerprint(session::SessionCore& core);

// ---- counts in a local run's output

struct TestCounts {
  std::optional<std::uint32_t> passed;
  std::optional<std::uint32_t> failed;
  bool operator==(const TestCounts&) const = default;
};
// Searches the last five lines, nearest the end first, for "N passed" and
// "N failed" pairs; the first line holding either gives both.
TestCounts parse_test_counts(std::string_view output);

// ---- the child's environment

// A name that, upper-cased, holds KEY, TOKEN, SECRET, PASSWORD, CREDENTIAL,
// PRIVATE or AUTH.
bool is_sensitive_env_name(std::string_view name);
// The inherited pairs a test child may see: not sensitive, name and value
// valid UTF-8, and no PATH of any letter case.
os::Environment filtered_environment(const os::Environment& inherited);
// The whole environment of a test child: the filtered pairs, then the fixed
// PATH and the two Python settings.
os::Environment test_child_environment(const os::Environment& inherited);

// The program file of a test command's first word: a name with "/" against
// the workspace root; a bare name in the child's PATH, then the client's
// own folder, then the client's PATH. None when it is not found.
std::optional<std::filesystem::path> resolve_test_program(std::string_view program,
                                                          const std::filesystem::path& root,
                                                          const std::filesystem::path& client_folder,
                                                          std::string_view client_path);

// ---- the runs

// True only for a package file whose top-level "execution" is exactly "remote".
bool package_requests_remote_run(const std::filesystem::path& root);

Result<records::TestRunResult> run_local_tests(auth::AuthContext& auth, session::SessionCore& core,
                                               const std::filesystem::path& root, const LocalRunLimits& limits);
Result<records::TestRunResult> run_remote_tests(auth::AuthContext& auth, session::SessionCore& core,
                                                const std::filesystem::path& root, const RemoteRunLimits& limits);
// "run-" and the 32 hex digits of a new random UUID.
std::string new_client_run_id();

// The command: an active session, then the branch the package file names.
Result<records::TestRunResult> run_tests(auth::AuthContext& auth, session::SessionCore& core,
                                         const TestRunOptions& options);

// run_tests (worker) and workspace_fingerprint (main thread).
void register_test_run_commands(CommandTable& table, session::SessionCore& core, auth::AuthContext& auth,
                                std::stop_token stopping);

}  // namespace varnex::test_runs
