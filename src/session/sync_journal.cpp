/*
 * Keeps the record of unpushed paths on disk and the sync phase, save refusals and left-out
 * entries in memory. A save takes the journal's lock, asks whether saves are open, marks its path
 * dirty, and takes the mark back if it fails later. Each journal change reads the whole file,
 * alters the copy and writes it back, so the lock has to span all three steps. Status reports
 * gather the journal, phase, server revision and left-out list into one summary.
 */
#include "session/sync_journal.hpp"

#include <algorithm>
#include <chrono>

#include "command/app_handle.hpp"
#include "session/file_io.hpp"

namespace varnex::sync {
std::string sync_phase_name(SyncPhase phase) { return std::string(json::enum_text(phase)); }

// Checks only that the bytes are JSON; the fields are not matched against Journal.
std::optional<nlohmann::json> parse_sync_journal(std::string_view bytes) {
  auto value = json::read_json_value(bytes);
  if (!value) return std::nullopt;
  return std::move(*value);
}

Result<UniqueFd> SyncState::open_journal_folder(session::MissingStateFolder missing) const {
  auto root = session_.get_workspace_root();
  if (!root) return fail(root.error());
  return session::open_state_folder(*root, missing);
}

// Takes no lock itself, because update and the marking methods call it while they hold the
// journal's, which is not recursive. A caller that means to write the result back must hold that
// lock from before the load.
Journal SyncState::load() const {
  auto folder = open_journal_folder(session::MissingStateFolder::fail);
  if (!folder) return {};
  auto text = session::read_state_file(folder->get(), kSyncJournalFile);
  if (!text) return {};
  auto journal = json::read_json<Journal>(*text);
  if (!journal) return {};
  return std::move(*journal);
}

// The caller holds the journal's lock. Unlike a load, a save makes a missing state folder, so the
// first mark in a fresh workspace has somewhere to go.
Result<void> SyncState::save_locked(const Journal& journal, const AtomicWriteOptions& options) {
  auto folder = open_journal_folder(session::MissingStateFolder::create);
  if (!folder) return fail(folder.error());
  return write_file_atomic_in(folder->get(), kSyncJournalFile, json::to_indented_json_text(journal), options);
}

Result<void> SyncState::save(const Journal& journal) {
  std::lock_guard lock(journal_mutex_);
  return save_locked(journal, writes);
}

Result<void> SyncState::update(const std::function<void(Journal&)>& change) {
  std::lock_guard lock(journal_mutex_);
  Journal journal = load();
  // Runs with the lock held: a change that calls save, update, hold_journal or marks_so_far would
  // lock the same mutex twice.
  change(journal);
  return save_locked(journal, writes);
}

SyncState::JournalHold SyncState::hold_journal() { return JournalHold(journal_mutex_); }

Result<SyncState::DirtyMark> SyncState::mark_path_dirty(std::string_view path) {
  // The temporary hold lives until the end of this full expression, so the lock covers the whole
  // call.
  return mark_path_dirty(path, hold_journal());
}

Result<SyncState::DirtyMark> SyncState::mark_path_dirty(std::string_view path, const JournalHold& /*held*/) {
  DirtyMark mark;
  // Numbered even when the path is already dirty, since its text is changing again. If a push took
  // number 4 and a save then marks the path as 5, marked_since(path, 4) is true and the push keeps
  // the mark.
  marked_at_[std::string(path)] = ++marks_made_;
  Journal journal = load();
  auto& paths = journal.dirty_paths;
  if (std::find(paths.begin(), paths.end(), path) == paths.end()) {
    paths.emplace_back(path);
    std::sort(paths.begin(), paths.end());
    // Returning here, before the phase is touched, is what leaves the phase as it was on a failed
    // write.
    if (auto saved = save_locked(journal, writes); !saved) return fail(saved.error());
    mark.added = true;
  }
  with_phase([&](SyncPhase& phase) {
    mark.phase_before = phase;
    if (phase != SyncPhase::conflict) phase = SyncPhase::saved_local;
  });
  return mark;
}

void SyncState::take_back_mark(std::string_view path, const DirtyMark& mark, const JournalHold& /*held*/,
                               bool in_place) {
  if (in_place && push_reads_.load() > 0) return;
  // A path that was dirty before this mark still has an earlier unpushed save, so it must stay in
  // the journal.
  if (mark.added) {
    Journal journal = load();
    std::erase(journal.dirty_paths, path);
    AtomicWriteOptions once = writes;
    once.lock_wait = std::chrono::milliseconds(0);
    // A mark that stays keeps the phase it set.
    if (!save_locked(journal, once)) return;
  }
  with_phase([&](SyncPhase& phase) {
    // Goes back only if the phase is still the one the mark set; phase changes need no journal
    // lock, so another may have landed since.
    if (phase == SyncPhase::saved_local) phase = mark.phase_before;
  });
}

std::uint64_t SyncState::marks_so_far() {
  std::lock_guard lock(journal_mutex_);
  return marks_made_;
}

bool SyncState::marked_since(std::string_view path, std::uint64_t since) const {
  const auto it = marked_at_.find(std::string(path));
  // Strictly greater: a mark whose number equals `since` was made before the push took its number.
  // A path never marked gives false.
  return it != marked_at_.end() && it->second > since;
}

void SyncState::set_resolving(bool on) {
  std::lock_guard lock(journal_mutex_);
  resolving_ = on;
}

void SyncState::set_handing_in(bool on) {
  std::lock_guard lock(journal_mutex_);
  handing_in_ = on;
}

Result<void> SyncState::saves_open(const JournalHold& /*held*/) const {
  // Checked first, so the hand-in's message wins when both flags are set.
  if (handing_in_) {
    return fail(AppError::execution("your work is being handed in, so this change was not saved and is not part of it"));
  }
  if (resolving_) {
    return fail(AppError::execution(
        "a sync conflict is being resolved, so this change was not saved; it can be saved once the conflict is resolved"));
  }
  return {};
}

void SyncState::set_phase(SyncPhase phase) {
  std::lock_guard lock(phase_mutex_);
  phase_ = phase;
}

SyncPhase SyncState::phase() const {
  std::lock_guard lock(phase_mutex_);
  return phase_;
}

SyncSummary SyncState::sync_status() const {
  // Read before the phase lock is taken, so no one waiting for the phase also waits for the disk.
  Journal journal = load();
  SyncSummary summary;
  {
    // Phase lock first, then the session state's: the one order for both.
    std::lock_guard lock(phase_mutex_);
    summary.phase = phase_;
    summary.server_revision = session_.get_server_revision();
  }
  summary.dirty_paths = std::move(journal.dirty_paths);
  summary.last_error = std::move(journal.last_error);
  summary.conflict_server_rev = journal.conflict_server_rev;
  summary.last_synced_at = std::move(journal.last_synced_at);
  // Called after the scope above has released the phase lock, because the left-out lock is never
  // taken with another.
  summary.left_out = left_out();
  return summary;
}

void SyncState::set_left_out(std::vector<LeftOutEntry> entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const LeftOutEntry& a, const LeftOutEntry& b) { return a.path < b.path; });
  std::lock_guard lock(left_out_mutex_);
  left_out_ = std::move(entries);
}

std::vector<LeftOutEntry> SyncState::left_out() const {
  std::lock_guard lock(left_out_mutex_);
  return left_out_;
}

void SyncState::emit_sync_changed(AppHandle* app) const {
  auto summary = sync_status();
  if (app == nullptr) return;
  app->events().emit_json_text("sync-changed", json::to_json_text(summary));
}

// The mark numbers are not reset: they go on rising, so a number taken earlier still compares
// correctly with later marks.
void SyncState::reset_for_new_session() {
  set_resolving(false);
  set_handing_in(false);
  (void)save(Journal{});
  set_phase(SyncPhase::synced);
  set_left_out({});
}

// Leaves both refusal flags as they are; only the reset for a new session clears them here.
void SyncState::reset_after_submit() {
  (void)save(Journal{});
  set_phase(SyncPhase::synced);
  set_left_out({});
}

}  // namespace varnex::sync
