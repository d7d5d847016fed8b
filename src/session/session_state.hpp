// The one simulation session of the process: where it stands, the platform's
// ids and descriptive fields, the workspace folder, the acknowledged server
// revision and the per-file revisions (mirrored in `.varnex/revs.json`).
// Everything goes through the operations below, each of which holds the
// state's lock for its own duration only; nothing here waits on another lock
// or on the network while holding it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "error/app_error.hpp"
#include "files/file_lock.hpp"
#include "records/json/json.hpp"
#include "util/clock.hpp"
#include "util/set_once.hpp"

namespace varnex::session {

enum class SessionStatus : std::uint8_t { idle, joined, active, submitted };
constexpr auto json_declaration(json::tag<SessionStatus>) {
  return json::enumeration<SessionStatus>("SessionStatus", "idle", "joined", "active", "submitted");
}
std::string_view status_name(SessionStatus status);

// Workspace path text (exactly as the caller gave it) to its revision.
using RevisionMap = std::unordered_map<std::string, std::uint64_t>;

// What the platform and the candidate made of the session, kept alike in
// the state and in the stored record (session_files.hpp).
struct SessionDetails {
  std::optional<std::string> title;
  std::optional<std::string> organization;
  std::optional<std::uint32_t> duration_minutes;
  std::optional<std::string> started_at;
  std::optional<std::string> ends_at;
  bool consent_accepted = false;
  std::optional<std::string> consent_policy_version;
  std::uint64_t server_revision = 0;
};

// The fields that a stored session record takes from the state: the details,
// the platform's id and the status (which the record keeps as texts).
struct SessionRecordFields : SessionDetails {
  std::optional<std::string> platform_session_id;
  SessionStatus status = SessionStatus::idle;
};

// The whole state: those fields, the workspace and the per-file revisions;
// the initial value is the idle session.
struct SessionFields : SessionRecordFields {
  std::optional<std::filesystem::path> workspace_root;
  RevisionMap revisions;
  // Why start-up could not take the last session up again (its state folder
  // cannot be written): what needs an active session answers it while the
  // state stays idle, in place of "no active session".
  std::optional<AppError> unopened;
};

// The session as the page sees it: the state's fields, of which the reply
// holds the keys below in the page's order, and the scenario.
struct SessionStatusView : SessionRecordFields {
  std::optional<std::string> scenario_id;       // the title again: no scenario id is kept
  std::optional<std::string> scenario_version;  // always none
};
constexpr auto json_declaration(json::tag<SessionStatusView>) {
  using R = SessionStatusView;
  return json::record<R>("SessionStatusView",
                         json::field<&R::status, R>("status", json::required),
                         json::field<&R::platform_session_id, R>("platform_session_id", json::optional),
                         json::field<&R::title, R>("title", json::optional),
                         json::field<&R::organization, R>("organization", json::optional),
                         json::field<&R::duration_minutes, R>("duration_minutes", json::optional),
                         json::field<&R::ends_at, R>("ends_at", json::optional),
                         json::field<&R::started_at, R>("started_at", json::optional),
                         json::field<&R::consent_accepted, R>("consent_accepted", json::required),
                         json::field<&R::scenario_id>("scenario_id", json::optional),
                         json::field<&R::scenario_version>("scenario_version", json::optional));
}


// The form of revs.json: indented, one member per entry, "{}" when empty.
std::string write_revisions_file(const RevisionMap& revisions);
// The start-up reader: one object of path to unsigned 64-bit integer.
std::optional<RevisionMap> parse_revisions_file(std::string_view text);

// A platform session id names a folder only when it is one plain name.
bool is_plain_session_id(std::string_view id);

// The session locks this process holds (session_files.cpp).
struct HeldLocks;

class SessionState {
 public:
  using UserSource = std::function<std::optional<std::string>()>;

  // `clock` (the process's) must outlive the state.
  explicit SessionState(const Clock& clock) : clock_(clock) {}

  // What every time stamp the session stores (its record, lock, events and
  // journal) reads.
  const Clock& clock() const { return clock_; }

  // How an append to the session's event log waits for another appender
  // (another client on this workspace, one stopped mid-append): within the
  // state writers' bound (tests: a short one, a count of the waits).
  LockWait event_log_wait{};

  // The session locks taken through this state, let go when it goes (as a
  // process's are when it ends); made on first use by session_files.cpp.
  HeldLocks& held_locks() const;

  // The application data folder; the first value stored stays.
  void set_app_data(std::filesystem::path folder) { app_data_.set(std::move(folder)); }
  const std::filesystem::path* app_data() const { return app_data_.get(); }
  // `sessions` in the application data folder; NoSession before set-up.
  Result<std::filesystem::path> sessions_root() const;
  // The folder of a session in the sessions folder; NoSession for an id that
  // is not a plain name.
  Result<std::filesystem::path> workspace_folder_for(std::string_view session_id) const;

  // Who is signed in (the owner of stored records). None until wired.
  void set_user_source(UserSource source);
  std::optional<std::string> current_user_id() const;

  // Set by the start-up recovery; diagnostics tells "unknown" before it.
  void mark_initialized() { initialized_.set(true); }
  bool initialized() const { return initialized_.get() != nullptr; }

  Result<std::filesystem::path> get_workspace_root() const;
  Result<std::string> get_platform_session_id() const;
  std::uint64_t get_server_revision() const;
  void set_server_revision(std::uint64_t revision);

  Result<void> require_active_session() const;
  Result<void> require_joined_session() const;
  SessionStatusView snapshot_session() const;

  Result<std::uint64_t> get_file_revision(std::string_view path) const;
  // Both keep the new value in memory even when revs.json cannot be written.
  Result<void> set_file_revision(std::string_view path, std::uint64_t revision);
  Result<std::uint64_t> bump_file_revision(std::string_view path);

  // A revision raised for one save, to be lowered again when that save
  // fails: the entry it had (none: no entry) and the new one.
  struct RaisedRevision {
    std::string path;
    std::optional<std::uint64_t> previous;
    std::uint64_t next = 0;
  };
  // The path's revision plus one, recorded in revs.json before memory: a
  // write that fails changes neither, and leaves no temporary behind.
  Result<RaisedRevision> raise_file_revision(std::string_view path);
  // Takes a raise back while the entry still holds it: memory at once,
  // revs.json as far as it can be written (one revision ahead on disk only
  // asks the page for a newer base after a restart, and loses nothing).
  void lower_file_revision(const RaisedRevision& raised);
  // The entries of files that are gone (a take of the platform's copy
  // removed them), so a new file saved there starts again from 0; revs.json
  // first, then memory.
  Result<void> forget_file_revisions(const std::vector<std::string>& paths);

  // None before the start-up recovery has created the state.
  std::optional<SessionRecordFields> build_session_record() const;

  // Several fields changed under one holding of the lock, so a snapshot never
  // sees half of the change. `fn(SessionFields&)` must not block.
  template <typename F>
  decltype(auto) update(F&& fn) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(fn)(fields_);
  }
  // Held by whoever writes the stored session record (the writers share its
  // temporary file).
  std::mutex& record_writes() { return record_write_mutex_; }

  SessionFields copy() const {
    std::lock_guard lock(mutex_);
    return fields_;
  }
  void replace(SessionFields fields) {
    std::lock_guard lock(mutex_);
    fields_ = std::move(fields);
  }

 private:
  Result<void> write_revisions_locked() const { return write_revisions_locked(fields_.revisions); }
  Result<void> write_revisions_locked(const RevisionMap& revisions) const;

  const Clock& clock_;
  mutable std::mutex mutex_;
  SessionFields fields_;
  SetOnce<std::filesystem::path> app_data_;
  SetOnce<bool> initialized_;
  mutable std::mutex user_mutex_;
  std::mutex record_write_mutex_;
  UserSource user_source_;
  mutable std::once_flag held_locks_made_;
  mutable std::shared_ptr<HeldLocks> held_locks_;
};

// The command session_status.
std::string session_status(const SessionState& state);

}  // namespace varnex::session
