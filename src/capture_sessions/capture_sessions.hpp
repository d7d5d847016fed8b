// Agent capture sessions: the companion command-line tool records sessions
// of AI coding agents into its own state folder; the client finds that
// folder, reads each captured session's files, summarises what was recorded,
// what waits to be sent and what the recording covers, and fetches a
// session's cards from the platform.
//
// The client never creates, writes, moves or deletes anything in the tool's
// folders and never reads the tool's sign-in; nothing is kept between calls.
//
// Threads: capture_list_sessions and cli_link_state run on the main thread
// (every read of the tool's files is bounded and never blocks);
// capture_session_cards blocks on the network: workers only. The rest is
// pure and runs anywhere.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "command/command_table.hpp"
#include "error/app_error.hpp"
#include "records/capture/local_session.hpp"
#include "records/capture/session_list.hpp"
#include "records/json/json.hpp"

namespace varnex::auth {
class AuthContext;
}

namespace varnex::capture_sessions {

using records::capture::CaptureAdapterView;
using records::capture::CaptureConsentView;
using records::capture::CaptureCoverage;
using records::capture::CaptureSessionList;
using records::capture::CaptureSessionSummary;
using records::capture::CliLinkStateView;
using records::capture::LocalSession;
using records::capture::SyncRecord;

inline constexpr std::string_view kLinkNote =
    "The Varnex CLI keeps its own sign-in on this computer. This app reads capture session folders only; it does "
    "not share the CLI's credentials.";
inline constexpr std::string_view kDisclosureNote =
    "Recording only covers what happened inside capture sessions you started for a chosen project folder, while "
    "hooks were installed there. Missing capture means unknown, not that work was done without AI.";

// session.json, sync.json and coverage-manifest.json are small records; a
// larger file (or anything but a regular file) counts as unreadable.
inline constexpr std::uint64_t kToolFileMaxBytes = 4 * 1024 * 1024;

// --- the state folder -----------------------------------------------------------

// An environment variable's raw value, or none when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The tool's state folder, from the environment alone; touches no file.
// A value counts only when it is valid UTF-8. VARNEX_CLI_HOME, trimmed of
// Unicode white space and not empty, is the folder itself; otherwise the
// base is a non-empty LOCALAPPDATA (untrimmed), else USERPROFILE, HOME or
// "." followed by AppData/Local; the folder is the base followed by
// Varnex/cli. With neither Windows variable set that is
// $HOME/AppData/Local/Varnex/cli.
std::filesystem::path cli_state_root_from(const EnvLookup& env);
// The same from the process environment, read afresh on every call.
std::filesystem::path cli_state_root();

// --- the tool's records -----------------------------------------------------------

// From the file's bytes: one record, object or array form, only white space
// around it. Nothing partly read is returned.
std::expected<LocalSession, json::JsonReadError> read_local_session(std::string_view bytes);
std::expected<SyncRecord, json::JsonReadError> read_sync_record(std::string_view bytes);

// --- coverage ---------------------------------------------------------------------

// What the adapter's recording cannot see: three fixed texts for "cursor",
// "claude-code" and "codex-app-server" (exact bytes), one for any other id.
std::vector<std::string> describe_adapter_coverage(std::string_view adapter);

// The coverage of a session from its coverage-manifest.json bytes (none when
// the file could not be read) and its adapter signals (sorted, unique).
// Bytes that are not JSON give the local estimate.
CaptureCoverage session_coverage(const std::optional<std::string>& manifest_bytes,
                                 const std::vector<std::string>& adapter_signals);

// --- the session list and the link state -----------------------------------------

// The sessions below `state_root`/capture/sessions, newest first. Execution
// "could not read CLI capture folder: {system text}" when that folder exists
// but cannot be listed; every other fault leaves a session out or takes a
// default.
Result<CaptureSessionList> list_capture_sessions(const std::filesystem::path& state_root);
// The link state, counting the sessions by the whole scan above.
Result<CliLinkStateView> capture_link_state(const std::filesystem::path& state_root);

// The commands, on cli_state_root().
Result<CaptureSessionList> capture_list_sessions();
Result<CliLinkStateView> cli_link_state();

// --- cards ------------------------------------------------------------------------

// GET "/api/capture/sessions/{id in lower case}/cards" for the signed-in
// candidate; the answer is any JSON value, passed on as it is.
Result<nlohmann::json> capture_session_cards(auth::AuthContext& auth, std::string_view server_session_id);

void register_capture_commands(CommandTable& table, auth::AuthContext& auth);

}  // namespace varnex::capture_sessions
