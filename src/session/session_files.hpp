// The files that carry a session over a restart: the pointer
// `sessions/active.json`, the record `.varnex/session.json` of the session's
// workspace and the lock `.varnex/lock` naming the process that has the
// session open.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "error/app_error.hpp"
#include "generated/version.hpp"
#include "records/json/json.hpp"
#include "session/session_state.hpp"

namespace varnex::session {

inline constexpr std::string_view kAppVersion = build_info::kVersion;

struct ActivePointer {
  std::string session_id;
};
constexpr auto json_declaration(json::tag<ActivePointer>) {
  using R = ActivePointer;
  return json::record<R>("ActivePointer", json::field<&R::session_id>("session_id", json::required));
}

// The stored record: the state's details, whose owner and when, and the id
// and status as texts (start-up decides what a status it reads means).
struct SessionRecord : SessionDetails {
  std::optional<std::string> owner_id;
  std::string platform_session_id;
  std::string status;
  std::string saved_at;
};
constexpr auto json_declaration(json::tag<SessionRecord>) {
  using R = SessionRecord;
  return json::record<R>("SessionRecord",
                         json::field<&R::owner_id>("owner_id", json::defaulted),
                         json::field<&R::platform_session_id>("platform_session_id", json::required),
                         json::field<&R::status>("status", json::required),
                         json::field<&R::title, R>("title", json::optional),
                         json::field<&R::organization, R>("organization", json::optional),
                         json::field<&R::duration_minutes, R>("duration_minutes", json::optional),
                         json::field<&R::started_at, R>("started_at", json::optional),
                         json::field<&R::ends_at, R>("ends_at", json::optional),
                         json::field<&R::consent_accepted, R>("consent_accepted", json::required),
                         json::field<&R::consent_policy_version, R>("consent_policy_version", json::optional),
                         json::field<&R::server_revision, R>("server_revision", json::required),
                         json::field<&R::saved_at>("saved_at", json::required));
}

struct LockFile {
  std::uint32_t pid = 0;
  std::string started_at;
  std::string app_version;
};
constexpr auto json_declaration(json::tag<LockFile>) {
  using R = LockFile;
  return json::record<R>("LockFile",
                         json::field<&R::pid>("pid", json::required),
                         json::field<&R::started_at>("started_at", json::required),
                         json::field<&R::app_version>("app_version", json::required));
}

// The path only joins names; the file is reached through the open state
// folder (session/state_folder.hpp).
Result<std::filesystem::path> lock_file_path(const SessionState& state, std::string_view session_id);

// The lock of the open state folder; none when it cannot be read or does not
// hold a LockFile.
std::optional<LockFile> read_lock_file_at(int state_fd);

// The held-lock test: the lock of the open state folder as its file tells
// it, when another process holds it (a kernel lock on the file, held by the
// client that has the session open for as long as it runs); none when nobody
// does or `state` holds it itself. A held lock whose file does not read yet
// (its holder is writing it) has pid 0.
std::optional<LockFile> held_lock_at(const SessionState& state, int state_fd);

// Takes the session's lock for the life of the process (or until
// remove_lock_file): SessionLocked with the holder's pid when another
// process holds it; a lock left by an ended run, one of our own, or a damaged
// one is taken and written anew. Io when the folder or the file fails.
Result<void> write_lock_file(const SessionState& state, std::string_view session_id);
// Removes the lock file and lets go of its lock; a lock another process
// holds stays. Failures are ignored.
void remove_lock_file(const SessionState& state, std::string_view session_id);
void remove_active_pointer(const SessionState& state);

// Writes session.json (through its json.tmp sibling) and then active.json.
// Without a session id or a known data folder there is nothing to write.
Result<void> persist_session(SessionState& state);
// Sets the acknowledged server revision and saves it with the record, so a
// restart pushes from the revision the platform last confirmed.
Result<void> store_server_revision(SessionState& state, std::uint64_t revision);

// The record as it is written from the state's fields.
SessionRecord make_session_record(const SessionRecordFields& fields, std::optional<std::string> owner,
                                  std::string saved_at);

}  // namespace varnex::session
