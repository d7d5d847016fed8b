// Filling a new session's workspace from the session the platform returned:
// the generated BRIEF.md, the scenario files (checked against the package's
// SHA-256 manifest before any of them is written), the package description,
// the test command and the initial revisions. Also the pieces the start uses
// around it: the runner search list, its progress events, and reading the
// stored test command back for local test runs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "error/app_error.hpp"
#include "records/sim/sim_records.hpp"
#include "session/session_state.hpp"

namespace varnex {
class AppHandle;
}

namespace varnex::session {

// The only folders a scenario's test runner is looked up in (and the PATH a
// local test run gives its child), never the candidate's own PATH.
inline constexpr std::string_view kTestRunPath = "/usr/local/bin:/usr/bin:/bin";

// The brief's text from the session's free `content`; pieces whose member is
// missing or of another type are left out.
std::string build_brief(const nlohmann::json& content);

// Writes the workspace of `session` into the sessions folder and returns the
// folder. Touches nothing of `state` but its application data folder.
Result<std::filesystem::path> materialize_scenario(const SessionState& state, const sim::FullSession& session);

// One scenario file at a relative path from the platform, below the open
// workspace folder; PathEscape for a path the workspace rule refuses (the
// state folder `.varnex` included) or one that leads through a link, Io when
// a folder or the file cannot be written. The file is replaced whole, never
// left half-written. The path's normal form, its revision key, on success.
Result<std::string> write_package_file(int workspace_fd, std::string_view path, std::string_view text);

// The active workspace's stored test command: the program, then its
// arguments.
Result<std::vector<std::string>> load_test_command(const SessionState& state);

// "provision-progress" to the page; a failure to emit is dropped.
void emit_provision_progress(AppHandle* app, std::string_view step, std::string_view progress_state,
                             std::optional<std::string> message = std::nullopt);

}  // namespace varnex::session
