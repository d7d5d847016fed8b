// The support snapshot of the command diagnostics: version and platform, the
// platform host, the session and its sync, counts of workspace files and of
// logged events, and the recent errors. A module of its own above the
// session, the platform client and the recent-error log it reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "command/command_table.hpp"
#include "error/app_error.hpp"
#include "diagnostics/recent_errors.hpp"
#include "records/json/json.hpp"
#include "session/session_core.hpp"

namespace varnex {

// One entry of the recent-error log as the diagnostics show it.
constexpr auto json_declaration(json::tag<RecentError>) {
  using R = RecentError;
  return json::record<R>("RecentError", json::field<&R::ts>("ts", json::required),
                         json::field<&R::code>("code", json::required), json::field<&R::ref>("ref", json::required),
                         json::field<&R::message>("message", json::required));
}

}  // namespace varnex

namespace varnex::diagnostics_report {

// Files below `folder`, `.varnex` folders left out.
Result<std::uint64_t> count_workspace_files(const std::filesystem::path& folder);

struct DiagnosticsSession {
  std::string status;  // the session's status, "unknown" before the start-up recovery
  bool has_platform_session = false;
  std::uint64_t server_revision = 0;
  std::string sync_phase;
  std::uint64_t unsynced_files = 0;
};
constexpr auto json_declaration(json::tag<DiagnosticsSession>) {
  using R = DiagnosticsSession;
  return json::record<R>("DiagnosticsSession", json::field<&R::status>("status", json::required),
                         json::field<&R::has_platform_session>("has_platform_session", json::required),
                         json::field<&R::server_revision>("server_revision", json::required),
                         json::field<&R::sync_phase>("sync_phase", json::required),
                         json::field<&R::unsynced_files>("unsynced_files", json::required));
}

struct DiagnosticsView {
  std::string app_version;
  std::string os;
  std::string arch;
  std::string platform_host;
  DiagnosticsSession session;
  std::uint64_t file_count = 0;
  std::uint64_t event_count = 0;
  std::vector<RecentError> recent_errors;
};
constexpr auto json_declaration(json::tag<DiagnosticsView>) {
  using R = DiagnosticsView;
  return json::record<R>("DiagnosticsView", json::field<&R::app_version>("app_version", json::required),
                         json::field<&R::os>("os", json::required), json::field<&R::arch>("arch", json::required),
                         json::field<&R::platform_host>("platform_host", json::required),
                         json::field<&R::session>("session", json::required),
                         json::field<&R::file_count>("file_count", json::required),
                         json::field<&R::event_count>("event_count", json::required),
                         json::field<&R::recent_errors>("recent_errors", json::required));
}

// The summary; nothing here fails, every missing piece has its default.
DiagnosticsView diagnostics_view(session::SessionCore& core, const RecentErrorLog& errors);
// Its JSON text.
std::string diagnostics(session::SessionCore& core, const RecentErrorLog& errors);

// diagnostics: synchronous, main thread.
void register_diagnostics_commands(CommandTable& table, session::SessionCore& core, const RecentErrorLog& errors);

}  // namespace varnex::diagnostics_report
