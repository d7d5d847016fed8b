// The JSON forms of a simulation session and its workspace: the event log
// line, the start's progress payload, the bodies sent to the platform (event
// post, state save, file snapshot), the workspace file views, the chat's
// stakeholders and the sync summary.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/enums.hpp"
#include "records/json/json.hpp"

namespace varnex {

// One line of the workspace's events.jsonl, and one element of get_events.
struct Event {
  std::uint64_t seq = 0;
  std::string ts;
  std::string kind;
  nlohmann::json payload;  // as recorded, null included
  std::optional<std::string> platform_event_id;
};
constexpr auto json_declaration(json::tag<Event>) {
  using R = Event;
  return json::record<R>("Event",
                         json::field<&R::seq>("seq", json::required),
                         json::field<&R::ts>("ts", json::required),
                         json::field<&R::kind>("kind", json::required),
                         json::field<&R::payload>("payload", json::required),
                         json::field<&R::platform_event_id>("platform_event_id", json::optional | json::omit_absent));
}

// The payload of "provision-progress".
struct ProvisionProgress {
  std::string step;
  std::string state;  // "started", "ok" or "failed"
  std::optional<std::string> message;
};
constexpr auto json_declaration(json::tag<ProvisionProgress>) {
  using R = ProvisionProgress;
  return json::record<R>("ProvisionProgress",
                         json::field<&R::step>("step", json::required),
                         json::field<&R::state>("state", json::required),
                         json::field<&R::message>("message", json::optional | json::omit_absent));
}

// The body of the platform's event post.
struct EventPost {
  std::string eventType;
  std::optional<std::string> resourceId;
  std::optional<std::string> taskId;
  std::optional<nlohmann::json> payload;
  std::optional<std::string> clientEventId;
};
constexpr auto json_declaration(json::tag<EventPost>) {
  using R = EventPost;
  return json::record<R>("EventPost",
                         json::field<&R::eventType>("eventType", json::required),
                         json::field<&R::resourceId>("resourceId", json::optional | json::omit_absent),
                         json::field<&R::taskId>("taskId", json::optional | json::omit_absent),
                         json::field<&R::payload>("payload", json::optional | json::omit_absent),
                         json::field<&R::clientEventId>("clientEventId", json::optional | json::omit_absent));
}

// The state-save body. Sent as a free value (json::to_json_value), so its keys
// go out sorted, with only the fields that are present; the caller adds
// baseRevision.
struct StatePatch {
  std::optional<std::string> notes;
  std::optional<nlohmann::json> deliverable;
  std::optional<nlohmann::json> workspace;
  std::optional<std::string> currentTaskId;
  std::optional<std::vector<std::string>> completedTaskIds;
};
constexpr auto json_declaration(json::tag<StatePatch>) {
  using R = StatePatch;
  return json::record<R>("StatePatch",
                         json::field<&R::notes>("notes", json::optional | json::omit_absent),
                         json::field<&R::deliverable>("deliverable", json::optional | json::omit_absent),
                         json::field<&R::workspace>("workspace", json::optional | json::omit_absent),
                         json::field<&R::currentTaskId>("currentTaskId", json::optional | json::omit_absent),
                         json::field<&R::completedTaskIds>("completedTaskIds", json::optional | json::omit_absent));
}

// The workspace files handed in with a submission (`fileSnapshot` of the
// submit body), sent as a free value like StatePatch. `files` and `manifest`
// always hold the same paths.
struct FileSnapshot {
  std::string scenarioId;
  std::string scenarioVersion;
  std::map<std::string, std::string> files;     // path -> whole text
  std::map<std::string, std::string> manifest;  // path -> SHA-256 of the text, lower-case hex
};
constexpr auto json_declaration(json::tag<FileSnapshot>) {
  using R = FileSnapshot;
  return json::record<R>("FileSnapshot",
                         json::field<&R::scenarioId>("scenarioId", json::required),
                         json::field<&R::scenarioVersion>("scenarioVersion", json::required),
                         json::field<&R::files>("files", json::required),
                         json::field<&R::manifest>("manifest", json::required));
}

// Builds both maps from the same (path, text) pairs: the text and the
// SHA-256 of its bytes under each path.
FileSnapshot hash_package_files(const std::vector<std::pair<std::string, std::string>>& files, std::string scenario_id,
                                std::string scenario_version);

// One element of the list_files result.
struct WorkspaceFileEntry {
  std::string path;
  std::uint64_t rev = 0;
  std::uint64_t bytes = 0;
};
constexpr auto json_declaration(json::tag<WorkspaceFileEntry>) {
  using R = WorkspaceFileEntry;
  return json::record<R>("WorkspaceFileEntry",
                         json::field<&R::path>("path", json::required),
                         json::field<&R::rev>("rev", json::required),
                         json::field<&R::bytes>("bytes", json::required));
}

// The read_file (and write_file) result; rev 0 when none is recorded.
struct WorkspaceFileContent {
  std::string path;
  std::string content;
  std::uint64_t rev = 0;
};
constexpr auto json_declaration(json::tag<WorkspaceFileContent>) {
  using R = WorkspaceFileContent;
  return json::record<R>("WorkspaceFileContent",
                         json::field<&R::path>("path", json::required),
                         json::field<&R::content>("content", json::required),
                         json::field<&R::rev>("rev", json::required));
}

// One element of the list_stakeholders result.
struct StakeholderView {
  std::string id;
  std::string name;
  std::string role;
  bool simulated = false;
};
constexpr auto json_declaration(json::tag<StakeholderView>) {
  using R = StakeholderView;
  return json::record<R>("StakeholderView",
                         json::field<&R::id>("id", json::required),
                         json::field<&R::name>("name", json::required),
                         json::field<&R::role>("role", json::required),
                         json::field<&R::simulated>("simulated", json::required));
}

// One entry the workspace's snapshot left out: its path below the workspace
// with "/" (a folder left out whole ends in "/"; a name that is not UTF-8
// shows U+FFFD) and why.
struct LeftOutEntry {
  std::string path;
  LeftOutReason reason = LeftOutReason::not_text;
  bool operator==(const LeftOutEntry&) const = default;
};
constexpr auto json_declaration(json::tag<LeftOutEntry>) {
  using R = LeftOutEntry;
  return json::record<R>("LeftOutEntry",
                         json::field<&R::path>("path", json::required),
                         json::field<&R::reason>("reason", json::required));
}

// The workspace's sync state as the page sees it: the sync commands' result
// and the payload of "sync-changed". `left_out`: what the latest snapshot of
// the workspace (a push, a test run, the fingerprint, a hand-in) left out, by
// path.
struct SyncSummary {
  SyncPhase phase = SyncPhase::synced;
  std::vector<std::string> dirty_paths;
  std::optional<std::string> last_error;
  std::uint64_t server_revision = 0;
  std::optional<std::uint64_t> conflict_server_rev;
  std::optional<std::string> last_synced_at;
  std::vector<LeftOutEntry> left_out;
};
constexpr auto json_declaration(json::tag<SyncSummary>) {
  using R = SyncSummary;
  return json::record<R>("SyncSummary",
                         json::field<&R::phase>("phase", json::required),
                         json::field<&R::dirty_paths>("dirty_paths", json::required),
                         json::field<&R::last_error>("last_error", json::optional),
                         json::field<&R::server_revision>("server_revision", json::required),
                         json::field<&R::conflict_server_rev>("conflict_server_rev", json::optional),
                         json::field<&R::last_synced_at>("last_synced_at", json::optional),
                         json::field<&R::left_out>("left_out", json::defaulted));
}

}  // namespace varnex
