// The per-task files of the state folder: the local record (read by the
// task folders' prelude) and the draft journal.
#include "auth/auth.hpp"
#include "task/standard/attempt_id.hpp"
#include "task/standard/standard.hpp"
#include "task/folders/task_project.hpp"
#include "files/atomic_file.hpp"
#include "files/set_aside.hpp"
#include "util/time.hpp"
#include "util/unicode.hpp"

namespace varnex::task::standard {

EngState::EngState(const task::folders::EngDirs& folders, auth::AuthContext& sign_in)
    : dirs(folders), auth(sign_in), clock(sign_in.clock()) {}

// The guard covers only the map, and is released before the caller locks the task's own mutex, so
// waiting for one task does not hold up another. Each mutex sits behind a unique_ptr, so the
// returned reference stays good when other tasks are added.
std::mutex& RecordLocks::for_task(std::string_view attempt_id) {
  std::lock_guard hold(guard_);
  auto it = locks_.find(attempt_id);
  if (it == locks_.end()) it = locks_.emplace(std::string(attempt_id), std::make_unique<std::mutex>()).first;
  return *it->second;
}

Result<std::optional<records::EngLocalState>> read_eng_local_state(const EngState& state,
                                                                   std::string_view attempt_id) {
  return task::folders::read_task_record(state.dirs, attempt_id);
}

// Turns an absent record, which the plain read gives as an empty optional, into NotFound, for
// callers that cannot go on without one.
Result<records::EngLocalState> require_eng_local_state(const EngState& state, std::string_view attempt_id) {
  auto record = read_eng_local_state(state, attempt_id);
  if (!record) return fail(record.error());
  if (!*record) return fail(AppError::not_found(std::string(task::folders::kNoTaskRecord)));
  return std::move(**record);
}

// Takes no lock itself. A caller that changes an existing record must hold the task's record lock
// from its read to this write, or a change written in between is lost.
Result<void> write_eng_local_state(const EngState& state, const records::EngLocalState& record) {
  return task::folders::write_task_state_file(state.dirs, record.attemptId, "json", json::to_indented_json_text(record));
}

// Read, change and write happen under one hold of the task's lock. False means there was no
// record, and then the change is not called and nothing is written. The change must not update the
// same task's record through this function: the mutex is not recursive.
Result<bool> update_eng_local_state(EngState& state, std::string_view attempt_id,
                                    const std::function<void(records::EngLocalState&)>& change) {
  std::lock_guard hold(state.record_locks.for_task(attempt_id));
  auto record = read_eng_local_state(state, attempt_id);
  if (!record) return fail(record.error());
  if (!*record) return false;
  change(**record);
  if (auto written = write_eng_local_state(state, **record); !written) return fail(written.error());
  return true;
}

// The folder is worked out from the view before the view is moved into the result, so that order
// must stay. A task without a local record is no error here; its local part is just empty.
Result<records::AttemptView> eng_attempt_view(const EngState& state, records::EngView view) {
  auto id = validate_attempt_id(view.attempt.id);
  if (!id) return fail(id.error());
  auto planned = state.dirs.task_project_dir(*id, view.scenario.starterRoot);
  if (!planned) return fail(planned.error());
  auto local = read_eng_local_state(state, *id);
  if (!local) return fail(local.error());
  return records::AttemptView{
      .view = std::move(view),
      .local = std::move(*local),
      .plannedProjectDir = utf8_lossy(planned->string()),
      .os = "linux",
  };
}

// Keeps three cases apart: no file gives an empty journal, text that does not parse gives an empty
// journal marked damaged, and a failed read is an error. A writer needs the mark to know that old
// text is still on disk.
Result<JournalRead> read_draft_journal(const EngState& state, std::string_view attempt_id) {
  auto bytes = task::folders::read_task_state_file(state.dirs, attempt_id, "drafts.json");
  if (!bytes) return fail(bytes.error());
  if (!*bytes) return JournalRead{};
  auto journal = json::read_json<records::DraftJournal>(std::string_view(**bytes));
  if (!journal) return JournalRead{.journal = {}, .damaged = true};
  return JournalRead{.journal = std::move(*journal), .damaged = false};
}

Result<void> write_draft_journal(const EngState& state, std::string_view attempt_id,
                                 const records::DraftJournal& journal, bool keep_damaged_aside) {
  auto path = state.dirs.state_file_path(attempt_id, "drafts.json");
  if (!path) return fail(path.error());
  // Below the state folder as the journal's reader opens it.
  auto folder = task::folders::make_task_state_folder(state.dirs);
  if (!folder) return fail(folder.error());
  const std::string name = path->filename().string();
  // The old file is moved aside before the write, which would otherwise replace it. ENOENT is
  // accepted because then there is nothing to keep; any other failure stops before the new journal
  // is written.
  if (keep_damaged_aside) {
    auto kept = set_aside_at(folder->get(), name.c_str(), name + ".damaged");
    if (!kept && kept.error() != ENOENT) return fail(AppError::io(std::generic_category().message(kept.error())));
  }
  return write_file_atomic_in(folder->get(), name.c_str(), json::to_indented_json_text(journal));
}

Result<void> mark_draft_accepted(EngState& state, std::string_view attempt_id, std::string_view field,
                                 std::string_view body, std::uint64_t revision) {
  std::lock_guard hold(state.drafts_lock);
  auto read = read_draft_journal(state, attempt_id);
  if (!read) return fail(read.error());
  auto entry = read->journal.fields.find(std::string(field));
  // A damaged journal reads as empty and so ends here, before the write below that keeps no
  // damaged copy.
  if (entry == read->journal.fields.end()) return {};
  entry->second.baseRevision = revision;
  // The draft may have been edited while its text was being sent. If "ab" was accepted but "abc"
  // is stored by now, the base revision moves on and the accepted mark is left as it was.
  if (entry->second.body == body) entry->second.accepted = true;
  return write_draft_journal(state, attempt_id, read->journal, false);
}

Result<records::LocalDraft> eng_draft_store(EngState& state, std::string_view attempt_id, std::string_view field,
                                            std::string_view body, std::uint64_t base_revision, bool accepted) {
  auto id = validate_attempt_id(attempt_id);
  if (!id) return fail(id.error());
  if (!is_draft_field(field)) return fail(AppError::execution("unknown draft field"));
  // Counts Unicode scalar values, not bytes, so an accented letter stored as one code point counts
  // once; 8,000 pass and 8,001 are refused.
  if (count_scalar_values(body) > 8000) return fail(AppError::execution("keep each answer under 8,000 characters"));

  std::lock_guard hold(state.drafts_lock);
  auto read = read_draft_journal(state, *id);
  if (!read) return fail(read.error());
  records::LocalDraft draft{
      .body = std::string(body), .baseRevision = base_revision, .savedAt = rfc3339(state.clock), .accepted = accepted};
  read->journal.fields[std::string(field)] = draft;
  // Passing on the damaged mark keeps an unreadable journal beside the new one, which then starts
  // with this field alone.
  if (auto written = write_draft_journal(state, *id, read->journal, read->damaged); !written) {
    return fail(written.error());
  }
  return draft;
}

// Takes the drafts lock, so it does not read between another call's read and write. A damaged
// journal comes back as an empty one and its file is left in place.
Result<records::DraftJournal> eng_drafts_local(EngState& state, std::string_view attempt_id) {
  auto id = validate_attempt_id(attempt_id);
  if (!id) return fail(id.error());
  std::lock_guard hold(state.drafts_lock);
  auto read = read_draft_journal(state, *id);
  if (!read) return fail(read.error());
  return std::move(read->journal);
}

}  // namespace varnex::task::standard
