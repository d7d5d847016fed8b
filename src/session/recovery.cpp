/*
 * Decides at start-up whether the last run's session is taken up again, and turns the outcome into
 * JSON for the page. restore_last_session only reads: it follows the active pointer to the
 * workspace's record and picks an outcome. decide_recovery acts on it, taking the lock of an
 * active session before it fills the state and sets the sync phase. The outcome is kept in
 * RecoveryState, and recovery_status runs the decision again only while that outcome is locked.
 */
#include "session/recovery.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include "session/file_io.hpp"
#include "session/session_core.hpp"
#include "session/state_folder.hpp"
#include "session/sync_journal.hpp"
#include "util/json_strings.hpp"
#include "files/stale_temp_file.hpp"

namespace varnex::session {
namespace fs = std::filesystem;

namespace {

// A missing, unreadable or malformed journal gives an empty list, so it does not stop an active
// session from being resumed.
std::vector<std::string> unsynced_paths_of(int state_fd) {
  std::vector<std::string> out;
  auto text = read_state_file(state_fd, sync::kSyncJournalFile);
  if (!text) return out;
  auto value = sync::parse_sync_journal(*text);
  if (!value || !value->is_object()) return out;
  auto found = value->find("dirty_paths");
  if (found == value->end()) return out;
  return collect_json_strings(*found);
}

}  // namespace

std::string recovery_status_to_json(const RecoveryStatus& status) {
  json::JsonWriter w;
  w.begin_object();
  w.key("kind");
  std::visit(
      [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, RecoveryNone>) {
          w.string("none");
        } else if constexpr (std::is_same_v<S, RecoveryResumeActive>) {
          w.string("resume_active");
          w.key("unsynced_paths");
          w.begin_array();
          for (const auto& p : s.unsynced_paths) w.string(p);
          w.end_array();
          w.key("server_revision");
          w.unsigned_number(s.server_revision);
        } else if constexpr (std::is_same_v<S, RecoveryResumeJoined>) {
          w.string("resume_joined");
        } else if constexpr (std::is_same_v<S, RecoveryWorkspaceMissing>) {
          w.string("workspace_missing");
          w.key("session_id");
          w.string(s.session_id);
        } else {
          // Only RecoveryLocked is left here; a new kind of outcome needs its own branch above.
          w.string("locked");
          w.key("pid");
          w.unsigned_number(s.pid);
        }
      },
      status);
  w.end_object();
  return w.take();
}

RestoreDecision restore_last_session(const SessionState& state) {
  auto sessions_path = state.sessions_root();
  if (!sessions_path) return {RecoveryNone{}, {}};
  auto sessions = open_own_root(*sessions_path, false);
  if (!sessions) return {RecoveryNone{}, {}};
  auto pointer_text = read_state_file(sessions->get(), "active.json");
  if (!pointer_text) return {RecoveryNone{}, {}};
  auto pointer = json::read_json<ActivePointer>(*pointer_text);
  if (!pointer) return {RecoveryNone{}, {}};
  const std::string& id = pointer->session_id;
  if (id.empty()) return {RecoveryNone{}, {}};
  // From here the session's id is known, so a folder or file that cannot be read is reported as
  // missing with that id, not as nothing to recover.
  RecoveryWorkspaceMissing missing{id};
  auto folder = state.workspace_folder_for(id);
  if (!folder) return {missing, {}};
  // Every file below is read from the state folder, never through a link
  // in its place.
  auto varnex = open_state_folder(*folder);
  if (!varnex) return {missing, {}};
  auto record_text = read_state_file(varnex->get(), "session.json");
  if (!record_text) return {missing, {}};
  auto record = json::read_json<SessionRecord>(*record_text);
  if (!record) return {missing, {}};
  // A record without an owner, or owned by someone other than the current user, yields none and so
  // does not give its id to the page. The owner is checked here first because the next test
  // dereferences it.
  if (record->status == "idle" || !record->owner_id) return {RecoveryNone{}, {}};
  auto user = state.current_user_id();
  if (!user || *user != *record->owner_id) return {RecoveryNone{}, {}};
  struct stat revs {};
  // Only the name's presence counts; the content is parsed later, in restore_file_revisions.
  if (::fstatat(varnex->get(), kRevisionsName, &revs, AT_SYMLINK_NOFOLLOW) != 0) return {missing, {}};
  // This is only a look: another client can still take the lock before write_lock_file does, which
  // decide_recovery handles.
  if (auto lock = held_lock_at(state, varnex->get())) return {RecoveryLocked{lock->pid}, {}};
  if (record->status == "active") {
    RecoveryResumeActive active{unsynced_paths_of(varnex->get()), record->server_revision};
    return {std::move(active), std::move(*record)};
  }
  // A submitted session comes out as this kind too; restore_file_revisions then sets its real
  // status.
  return {RecoveryResumeJoined{}, std::move(*record)};
}

void restore_file_revisions(SessionState& state, const SessionRecord& record) {
  SessionStatus status;
  if (record.status == "joined") {
    status = SessionStatus::joined;
  } else if (record.status == "active") {
    status = SessionStatus::active;
  } else if (record.status == "submitted") {
    status = SessionStatus::submitted;
  } else {
    return;
  }
  // Without a usable folder or revisions file the session is still restored, with no root or an
  // empty revision map.
  std::optional<fs::path> root;
  if (auto folder = state.workspace_folder_for(record.platform_session_id)) root = *folder;
  RevisionMap revisions;
  if (root) {
    if (auto varnex = open_state_folder(*root)) {
      if (auto text = read_state_file(varnex->get(), kRevisionsName)) {
        if (auto map = parse_revisions_file(*text)) revisions = std::move(*map);
      }
    }
  }
  state.update([&](SessionFields& f) {
    // Copies the part both types share. The status is set apart from it because the record holds
    // it as text and the state as an enum.
    static_cast<SessionDetails&>(f) = record;
    f.status = status;
    f.platform_session_id = record.platform_session_id;
    f.workspace_root = root;
    f.revisions = std::move(revisions);
  });
}

namespace {

// Why an active session cannot be taken up again when its lock cannot be
// written: its state folder, where every save of the session goes.
AppError unwritable_state_folder(const SessionState& state, const std::string& session_id, const AppError& error) {
  std::filesystem::path folder = kStateFolder;
  if (auto root = state.workspace_folder_for(session_id)) folder = *root / kStateFolder;
  // The qualifier is needed: the bare name would find this three-argument helper.
  return session::unwritable_state_folder(folder, error);
}

}  // namespace

RecoveryStatus decide_recovery(SessionState& state, sync::SyncState& sync) {
  auto decision = restore_last_session(state);
  RecoveryStatus kept = decision.status;
  if (std::holds_alternative<RecoveryResumeJoined>(decision.status)) {
    restore_file_revisions(state, *decision.record);
  } else if (std::holds_alternative<RecoveryResumeActive>(decision.status)) {
    const std::string& id = decision.record->platform_session_id;
    // Locked before anything is restored, so a refusal leaves the state without this session.
    auto locked = write_lock_file(state, id);
    if (locked) {
      restore_file_revisions(state, *decision.record);
      // The session's lock is ours now: a temporary file no writer holds
      // is what a save killed before its rename left.
      if (auto root = state.get_workspace_root()) {
        if (auto varnex = open_state_folder(*root)) {
          remove_stale_temp_files_in(varnex->get());
          // A take of the platform's copy that did not end: no save may
          // land until it is finished, or its restore would overwrite it.
          struct stat st {};
          sync.set_resolving(::fstatat(varnex->get(), kTakeIntentName, &st, AT_SYMLINK_NOFOLLOW) == 0);
        }
      }
      auto journal = sync.load();
      // A recorded conflict outranks unsynced paths: with a conflict revision and two dirty paths
      // the phase is conflict, with the two paths alone it is saved_local.
      if (journal.conflict_server_rev) {
        sync.set_phase(SyncPhase::conflict);
      } else if (journal.dirty_paths.empty()) {
        sync.set_phase(SyncPhase::synced);
      } else {
        sync.set_phase(SyncPhase::saved_local);
      }
    } else if (locked.error().kind() == ErrorKind::SessionLocked) {
      kept = RecoveryLocked{locked.error().pid()};
    } else {
      kept = RecoveryNone{};
      // Nothing is resumed; what needs the session says why.
      if (locked.error().kind() == ErrorKind::Io) {
        auto why = unwritable_state_folder(state, id, locked.error());
        state.update([&](SessionFields& f) { f.unopened = std::move(why); });
      }
    }
  }
  return kept;
}

void init_session_state(SessionState& state, RecoveryState& recovery, sync::SyncState& sync,
                        const fs::path& app_data) {
  // Stored before the decision, which looks up the sessions folder and the workspace through the
  // state.
  state.set_app_data(app_data);
  state.mark_initialized();
  recovery.set(decide_recovery(state, sync));
}

std::string recovery_status(const RecoveryState& recovery) { return recovery_status_to_json(recovery.get()); }

std::string recovery_status(SessionCore& core) {
  auto now = core.recovery.get();
  if (!std::holds_alternative<RecoveryLocked>(now)) return recovery_status_to_json(now);
  // Decided anew only over the idle state start-up left, with no join
  // starting meanwhile (the mark refuses one).
  RunMark no_join(core.joining);
  // Read only after the mark is taken, so a join that ended just before shows up here as a session
  // and the kept answer stands.
  const auto fields = core.state.copy();
  if (!no_join.held() || fields.status != SessionStatus::idle || fields.platform_session_id) {
    return recovery_status_to_json(now);
  }
  auto kept = decide_recovery(core.state, core.sync);
  // Kept for later calls: if process 4242 held the session and has since ended, this call can
  // answer resume_active, and the next one returns that without deciding again.
  core.recovery.set(kept);
  return recovery_status_to_json(kept);
}

}  // namespace varnex::session
