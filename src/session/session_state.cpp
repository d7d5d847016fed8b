/*
 * Keeps the process's one session in memory and mirrors its per-file revisions to disk. Readers
 * copy what they need out of `fields_` under `mutex_`, so a result stays valid after the lock is
 * released. Methods that change a revision hold that same lock across the file write, which keeps
 * the order of writes equal to the order of changes. They differ in which comes first, memory or
 * disk, and so in what a failed write leaves behind. The user source has a mutex of its own, apart
 * from the session fields.
 */
#include "session/session_state.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <utility>
#include <vector>

#include "session/state_folder.hpp"
#include "files/atomic_file.hpp"

namespace varnex::session {

std::string_view status_name(SessionStatus status) { return json::enum_text(status); }

std::string write_revisions_file(const RevisionMap& revisions) {
  json::JsonWriter writer(json::Style::indented);
  // Sorted, so the same map always gives the same bytes.
  std::vector<std::pair<std::string_view, std::uint64_t>> entries(revisions.begin(), revisions.end());
  // Paths are unique in the map, so the path alone decides the order. The views borrow the map's
  // keys, which must stay unchanged until the writer is done.
  std::sort(entries.begin(), entries.end());
  writer.begin_object();
  for (const auto& [path, rev] : entries) {
    writer.key(path);
    writer.unsigned_number(rev);
  }
  writer.end_object();
  return writer.take();
}

std::optional<RevisionMap> parse_revisions_file(std::string_view text) {
  auto read = json::read_json<std::unordered_map<std::string, std::uint64_t>>(text);
  if (!read) return std::nullopt;
  return std::move(*read);
}

// Refuses separators and the colon as well as the two dot names, so "a/b", "a:b" and ".." all
// fail. The set's length of 4 is given explicitly because its last character is the NUL, which
// would otherwise end the literal.
bool is_plain_session_id(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return false;
  // A NUL would cut the name short on its way to the system.
  return id.find_first_of(std::string_view("\\/:\0", 4)) == std::string_view::npos;
}

Result<std::filesystem::path> SessionState::sessions_root() const {
  const auto* data = app_data();
  if (data == nullptr) return fail(AppError::no_session());
  return *data / "sessions";
}

Result<std::filesystem::path> SessionState::workspace_folder_for(std::string_view session_id) const {
  // Checked before the join: an id of ".." would lead out of the sessions folder.
  if (!is_plain_session_id(session_id)) return fail(AppError::no_session());
  auto root = sessions_root();
  if (!root) return fail(root.error());
  return *root / std::string(session_id);
}

void SessionState::set_user_source(UserSource source) {
  std::lock_guard lock(user_mutex_);
  user_source_ = std::move(source);
}

std::optional<std::string> SessionState::current_user_id() const {
  UserSource source;
  {
    std::lock_guard lock(user_mutex_);
    // Copied under the lock and called after it, so a slow source, or one that calls
    // set_user_source, cannot block on `user_mutex_`.
    source = user_source_;
  }
  if (!source) return std::nullopt;
  return source();
}

Result<std::filesystem::path> SessionState::get_workspace_root() const {
  std::lock_guard lock(mutex_);
  if (!fields_.workspace_root) return fail(AppError::no_session());
  return *fields_.workspace_root;
}

Result<std::string> SessionState::get_platform_session_id() const {
  std::lock_guard lock(mutex_);
  if (!fields_.platform_session_id) return fail(AppError::no_session());
  return *fields_.platform_session_id;
}

std::uint64_t SessionState::get_server_revision() const {
  std::lock_guard lock(mutex_);
  return fields_.server_revision;
}

void SessionState::set_server_revision(std::uint64_t revision) {
  std::lock_guard lock(mutex_);
  fields_.server_revision = revision;
}

Result<void> SessionState::require_active_session() const {
  std::lock_guard lock(mutex_);
  switch (fields_.status) {
    case SessionStatus::active: return {};
    case SessionStatus::submitted: return fail(AppError::already_submitted());
    case SessionStatus::idle: return fail(fields_.unopened.value_or(AppError::no_session()));
    // Joined lands here: a session that has not started counts as none.
    default: return fail(AppError::no_session());
  }
}

Result<void> SessionState::require_joined_session() const {
  std::lock_guard lock(mutex_);
  switch (fields_.status) {
    case SessionStatus::joined: return {};
    case SessionStatus::active: return fail(AppError::execution("session already started"));
    case SessionStatus::submitted: return fail(AppError::already_submitted());
    default: return fail(AppError::no_session());
  }
}

SessionStatusView SessionState::snapshot_session() const {
  std::lock_guard lock(mutex_);
  SessionStatusView view;
  // Copies only the record part of the state; the workspace path, the revisions and `unopened`
  // stay out of the view.
  static_cast<SessionRecordFields&>(view) = fields_;
  view.scenario_id = fields_.title;
  return view;
}

Result<std::uint64_t> SessionState::get_file_revision(std::string_view path) const {
  std::lock_guard lock(mutex_);
  auto found = fields_.revisions.find(std::string(path));
  if (found == fields_.revisions.end()) return fail(AppError::not_found(std::string(path)));
  return found->second;
}

// The caller must already hold `mutex_`, which is not recursive, so locking here would deadlock.
// Without a workspace this succeeds and writes nothing, leaving the revisions in memory only.
Result<void> SessionState::write_revisions_locked(const RevisionMap& revisions) const {
  if (!fields_.workspace_root) return {};
  // `.varnex` reached from the workspace without following a link, and the
  // map written through a sibling and a rename, so a crash never leaves
  // half a map.
  auto state = open_state_folder(*fields_.workspace_root, MissingStateFolder::create);
  if (!state) return fail(state.error());
  return write_file_atomic_in(state->get(), kRevisionsName, write_revisions_file(revisions));
}

Result<void> SessionState::set_file_revision(std::string_view path, std::uint64_t revision) {
  std::lock_guard lock(mutex_);
  fields_.revisions[std::string(path)] = revision;
  return write_revisions_locked();
}

Result<std::uint64_t> SessionState::bump_file_revision(std::string_view path) {
  std::lock_guard lock(mutex_);
  // A path not yet in the map is inserted at 0, so its first bump gives 1.
  auto& rev = fields_.revisions[std::string(path)];
  rev += 1;
  std::uint64_t next = rev;
  if (auto written = write_revisions_locked(); !written) return fail(written.error());
  return next;
}

Result<SessionState::RaisedRevision> SessionState::raise_file_revision(std::string_view path) {
  std::lock_guard lock(mutex_);
  RaisedRevision raised{std::string(path), std::nullopt};
  if (auto found = fields_.revisions.find(raised.path); found != fields_.revisions.end()) raised.previous = found->second;
  raised.next = raised.previous.value_or(0) + 1;
  // The change is made on a copy that replaces the map only after the write succeeds. An entry at
  // 4 gives previous 4 and next 5; a path without one gives no previous and next 1.
  RevisionMap next = fields_.revisions;
  next[raised.path] = raised.next;
  if (auto written = write_revisions_locked(next); !written) return fail(written.error());
  fields_.revisions = std::move(next);
  return raised;
}

Result<void> SessionState::forget_file_revisions(const std::vector<std::string>& paths) {
  std::lock_guard lock(mutex_);
  RevisionMap next = fields_.revisions;
  std::size_t erased = 0;
  for (const auto& path : paths) erased += next.erase(path);
  // Unknown or repeated paths erase nothing, and when no entry went the file is not rewritten.
  if (erased == 0) return {};
  if (auto written = write_revisions_locked(next); !written) return fail(written.error());
  fields_.revisions = std::move(next);
  return {};
}

void SessionState::lower_file_revision(const RaisedRevision& raised) {
  std::lock_guard lock(mutex_);
  auto found = fields_.revisions.find(raised.path);
  // After a raise from 4 to 5, a second save may have moved the entry to 6; lowering the first
  // raise then leaves 6 alone.
  if (found == fields_.revisions.end() || found->second != raised.next) return;  // changed since: not ours to undo
  if (raised.previous) {
    found->second = *raised.previous;
  } else {
    // Erased rather than set to 0, so get_file_revision answers not-found again, as before the
    // raise.
    fields_.revisions.erase(found);
  }
  (void)write_revisions_locked();
}

std::optional<SessionRecordFields> SessionState::build_session_record() const {
  if (!initialized()) return std::nullopt;
  std::lock_guard lock(mutex_);
  return static_cast<const SessionRecordFields&>(fields_);
}

// The snapshot is a copy, so the JSON text is built after the state's lock is released.
std::string session_status(const SessionState& state) { return json::to_json_text(state.snapshot_session()); }

}  // namespace varnex::session
