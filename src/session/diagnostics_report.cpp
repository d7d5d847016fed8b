/*
 * Builds one JSON object for support from the session core, the build's version, the platform's
 * address and the files of the open workspace. The host, session, sync and count values are
 * gathered first, with a default standing in where a source gives nothing, and are then written in
 * a fixed order. The two counts walk the workspace and read its event log afresh on each call, so
 * the cost grows with the workspace.
 */
#include "session/diagnostics_report.hpp"

#include <fstream>
#include <sstream>
#include <system_error>

#include "diagnostics/recent_errors.hpp"
#include "generated/version.hpp"
#include "platform/platform_client.hpp"
#include "platform/url.hpp"
#include "util/file_read.hpp"
#include "util/file_tree.hpp"
#include "util/unicode.hpp"

namespace varnex::session {
namespace fs = std::filesystem;

// Counts the entries walk_tree hands to the callback; an error of the walk is passed on and the
// partial total dropped.
Result<std::uint64_t> count_workspace_files(const fs::path& folder) {
  std::uint64_t total = 0;
  auto walked = walk_tree(folder, {.skipped_folders = {".varnex"}}, [&total](const TreeEntry&) -> Result<void> {
    ++total;
    return {};
  });
  if (!walked) return fail(walked.error());
  return total;
}

namespace {

std::uint64_t count_event_lines(const fs::path& path) {
  auto read = read_file_bytes(path);
  if (!read) return 0;
  const std::string text = std::move(*read);
  // One invalid byte sequence anywhere makes the whole log count as 0, the same answer as for an
  // unreadable file.
  if (!is_valid_utf8(text)) return 0;
  std::uint64_t count = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line without a newline still counts: "a\n\n b" gives 2, as the blank middle line is
    // skipped and the final start, 6, ends the loop.
    if (end == std::string::npos) end = text.size();
    if (!trim_unicode_white_space(std::string_view(text).substr(start, end - start)).empty()) ++count;
    start = end + 1;
  }
  return count;
}

}  // namespace

std::string diagnostics(SessionCore& core) {
  std::string host = "[unparseable]";
  if (auto url = platform::parse_url(platform::platform_base_url()); url && url->host && !url->host->empty()) host = *url->host;

  auto record = core.state.build_session_record();
  std::string phase = sync::sync_phase_name(core.sync.phase());
  std::uint64_t unsynced = core.sync.load().dirty_paths.size();
  std::uint64_t files = 0;
  std::uint64_t events = 0;
  if (auto root = core.state.get_workspace_root()) {
    // A failed walk leaves 0, so 0 in the report can also mean not counted.
    if (auto counted = count_workspace_files(*root)) files = *counted;
    events = count_event_lines(*root / ".varnex" / "events.jsonl");
  }

  json::JsonWriter w;
  w.begin_object();
  w.key("app_version");
  w.string(build_info::kVersion);
  w.key("os");
  w.string("linux");
  w.key("arch");
  w.string("x86_64");
  w.key("platform_host");
  w.string(host);
  w.key("session");
  w.begin_object();
  w.key("status");
  w.string(record ? status_name(record->status) : "unknown");
  w.key("has_platform_session");
  w.boolean(record && record->platform_session_id.has_value());
  w.key("server_revision");
  w.unsigned_number(record ? record->server_revision : 0);
  w.key("sync_phase");
  w.string(phase);
  w.key("unsynced_files");
  w.unsigned_number(unsynced);
  w.end_object();
  w.key("file_count");
  w.unsigned_number(files);
  w.key("event_count");
  w.unsigned_number(events);
  w.key("recent_errors");
  w.begin_array();
  for (const auto& e : recent_errors_snapshot()) {
    w.begin_object();
    w.key("ts");
    w.string(e.ts);
    w.key("code");
    w.string(e.code);
    w.key("ref");
    w.string(e.ref);
    w.key("message");
    w.string(e.message);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return w.take();
}

}  // namespace varnex::session
