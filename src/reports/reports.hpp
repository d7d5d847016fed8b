// Capability reports: the requests that read, compare, question and annotate
// a report on the platform; and the local copy of a reported project, found
// through a connected project's uploads or a folder the candidate chose
// (reports/report_folders.json), the cited-line check against it, and
// opening a cited file in an editor or a report page on the web.
//
// Threads: the report requests and report_pick_folder run on a worker (the
// requests block on the network, the picker waits on the blocking pool); the
// other commands run on the main thread. Every read-modify-write
// of report_folders.json holds AppState::report_folders_lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "command/app_handle.hpp"
#include "command/app_state.hpp"
#include "command/command_table.hpp"
#include "error/app_error.hpp"
#include "projects/project_lookup.hpp"
#include "records/argument_records.hpp"
#include "records/reports/local_copy.hpp"

namespace varnex::auth {
class AuthContext;
}

namespace varnex::reports {

using records::reports::CitedLinesCheck;
using records::reports::CitedLinesState;
using records::reports::FolderSource;
using records::reports::ReportFolderStore;
using records::reports::ReportFolderView;

inline constexpr std::uint64_t kMaxCitedFileBytes = 8'388'608;

// "{base without trailing /}|{user id or empty}|{checked project id}".
std::string report_folder_key(auth::AuthContext& auth, std::string_view project_id);
Result<std::filesystem::path> report_folders_path(const AppState& state);
// The stored map at `path`, read below the data folder without following a
// link in a folder's place; empty for a missing or malformed file. Never fails.
ReportFolderStore read_report_folders(const AppState& state, const std::filesystem::path& path);

Result<std::optional<ReportFolderView>> report_local_folder(const AppState& state, std::string_view project_id);
Result<std::optional<ReportFolderView>> report_pick_folder(AppState& state, AppHandle& app, std::string_view project_id);
Result<std::optional<ReportFolderView>> report_forget_folder(AppState& state, std::string_view project_id);

// The cited file inside the local copy: the copy's real folder and the
// cited path below it, "/"-separated, its empty and "." parts left out ("" the
// copy itself). None when the project has no local copy; NotFound "the
// project folder {}" for a copy that is no real folder now; PathEscape for
// an unsafe cited path.
struct CitedLocation {
  std::filesystem::path root;
  std::string folder;  // the copy's folder as stored
  std::string relative;
};
Result<std::optional<CitedLocation>> locate_cited_file(const AppState& state, std::string_view project_id,
                                                       std::string_view cited_path);

struct ReportFile {
  std::filesystem::path path;  // the root joined with the cited parts
  bool exists = false;
};
// The cited file's path for an editor: none when the project has no local
// copy. PathEscape for an unsafe cited path or one whose real location
// leaves the copy.
Result<std::optional<ReportFile>> resolve_report_file(const AppState& state, std::string_view project_id,
                                                      std::string_view cited_path);

// The object id git gives the content as a blob: 40 lower-case hex digits.
std::string git_blob_sha1_hex(std::string_view bytes);

CitedLinesCheck compare_cited_lines(std::string_view bytes, std::uint64_t start_line, std::uint64_t end_line,
                                    std::string_view cited_sha256, const std::optional<std::string>& file_blob_sha);

// The cited file is read relative to the copy's descriptor, one folder at a
// time and never through a link; a link inside the copy is followed only
// where it leads inside it, and what it leads to is reached the same way.
// `before_step` (tests): called with each folder of the copy ("" the copy
// itself) just before it is opened, and with the file's path just before
// the file is looked at.
Result<CitedLinesCheck> report_check_local(const AppState& state, std::string_view project_id, std::string_view path,
                                           std::uint64_t start_line, std::uint64_t end_line,
                                           std::string_view cited_sha256,
                                           const std::optional<std::string>& file_blob_sha,
                                           const projects::FolderStepHook& before_step = {});

// `editor`: "vscode" or "cursor"; the editor is started with "-g" "{file}:{line}".
Result<void> report_open_in_editor(const AppState& state, std::string_view project_id, std::string_view editor,
                                   std::string_view path, std::uint64_t line);
Result<void> report_open_web(AppHandle& app, std::string_view target, const std::optional<std::string>& id);

// ---- report requests

inline constexpr std::size_t kQuestionMinChars = 3;
inline constexpr std::size_t kQuestionMaxChars = 600;
inline constexpr std::size_t kNoteReasonMaxChars = 1000;
inline constexpr std::size_t kAskHistoryTurns = 6;

// "ev_" and 16 lower-case hexadecimal digits, unchanged; NotFound "that
// finding" otherwise.
Result<std::string> check_finding_id(std::string_view text);
// The last 6 turns whose role is exactly "user" or "assistant", oldest first.
std::vector<AskTurn> recent_ask_turns(const std::vector<AskTurn>& history);

// Sends one authorised request and reads its JSON: a 404 is NotFound "this
// report in your Passport" before any reply check; a body that is not JSON
// is Platform "bad {label} response: {}".
Result<nlohmann::json> report_request(auth::AuthContext& auth, std::string_view method, std::string_view path,
                                      const std::optional<std::string>& body, std::string_view label);

// The reply's "report" (or "compare"), or null when it has none.
Result<nlohmann::json> report_project(auth::AuthContext& auth, std::string_view project_id);
Result<nlohmann::json> report_compare(auth::AuthContext& auth, std::string_view project_id, std::string_view other_id);
Result<nlohmann::json> report_ask(auth::AuthContext& auth, std::string_view project_id, std::string_view question,
                                  const std::vector<AskTurn>& history);
Result<nlohmann::json> report_add_note(auth::AuthContext& auth, std::string_view project_id, std::string_view repo,
                                       std::string_view finding_id, std::string_view kind, std::string_view reason,
                                       std::string_view proposed);
Result<nlohmann::json> report_withdraw_note(auth::AuthContext& auth, std::string_view note_id);

void register_reports_commands(CommandTable& table, AppState& state);

}  // namespace varnex::reports
