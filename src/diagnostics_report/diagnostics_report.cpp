/*
 * Collects a snapshot of the running client for support, from the session core, the platform URL
 * and the recent-error log. diagnostics_view builds it, diagnostics turns it into JSON text, and
 * the registered command returns the same view. The two counts are read from disk at each call and
 * keep their zero when there is no workspace or their read fails.
 */
#include "diagnostics_report/diagnostics_report.hpp"

#include "command/command_row.hpp"

#include <system_error>

#include "diagnostics/recent_errors.hpp"
#include "generated/version.hpp"
#include "platform/platform_client.hpp"
#include "platform/url.hpp"
#include "files/file_lines.hpp"
#include "files/file_tree.hpp"
#include "files/folder_listing.hpp"
#include "util/unicode.hpp"

namespace varnex::diagnostics_report {
namespace fs = std::filesystem;

Result<std::uint64_t> count_workspace_files(const fs::path& folder) {
  std::uint64_t total = 0;
  // The skipped folder holds the event log counted below, so the client's own state does not raise
  // the number.
  auto walked = walk_tree(folder, {.skipped_folders = {".varnex"}}, [&total](const TreeEntry&) -> Result<void> {
    ++total;
    return {};
  });
  // A walk that fails partway gives up its partial total.
  if (!walked) return fail(walked.error());
  return total;
}

namespace {

// Lines not blank after trimming, read a line at a time: the log grows
// without bound, and its count costs one block of memory. A log that is not
// text counts 0.
std::uint64_t count_event_lines(const fs::path& workspace) {
  // Below the workspace, the root, without following a link in the place of
  // .varnex: a log elsewhere is not this workspace's.
  auto state = open_root_folder_below(workspace, ".varnex");
  if (!state) return 0;
  std::uint64_t count = 0;
  auto read = read_file_lines_at(state->get(), "events.jsonl", [&count](std::string_view line, bool) -> Result<void> {
    // Failing here ends the read, and the return below then drops the count: three good lines
    // before a bad one give 0, not 3.
    if (!is_valid_utf8(line)) return fail(AppError::io("stream did not contain valid UTF-8"));
    if (!trim_unicode_white_space(line).empty()) ++count;
    return {};
  });
  return read ? count : 0;
}

}  // namespace

DiagnosticsView diagnostics_view(session::SessionCore& core, const RecentErrorLog& errors) {
  std::string host = "[unparseable]";
  // A URL that parses but has no host, or an empty one, keeps the placeholder too.
  if (auto url = platform::parse_url(platform::platform_base_url()); url && url->host && !url->host->empty()) host = *url->host;

  auto record = core.state.build_session_record();
  DiagnosticsView view{.app_version = std::string(platform::kAppVersion),
                       .os = "linux",
                       .arch = "x86_64",
                       .platform_host = std::move(host),
                       .session = {.status = record ? std::string(session::status_name(record->status)) : "unknown",
                                   .has_platform_session = record && record->platform_session_id.has_value(),
                                   .server_revision = record ? record->server_revision : 0,
                                   .sync_phase = sync::sync_phase_name(core.sync.phase()),
                                   .unsynced_files = core.sync.load().dirty_paths.size()},
                       .file_count = 0,
                       .event_count = 0,
                       .recent_errors = errors.snapshot()};
  if (auto root = core.state.get_workspace_root()) {
    if (auto counted = count_workspace_files(*root)) view.file_count = *counted;
    // Counted even when the file walk above failed; neither count depends on the other.
    view.event_count = count_event_lines(*root);
  }
  return view;
}

std::string diagnostics(session::SessionCore& core, const RecentErrorLog& errors) { return json::to_json_text(diagnostics_view(core, errors)); }

void register_diagnostics_commands(CommandTable& table, session::SessionCore& core, const RecentErrorLog& errors) {
  // The handler keeps references, so core and errors must live as long as the command can be
  // called.
  table.add(sync_command("diagnostics", with_args(), [&core, &errors] { return diagnostics_view(core, errors); }, json::WriteResult{}));
}

}  // namespace varnex::diagnostics_report
