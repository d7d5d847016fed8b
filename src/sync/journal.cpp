/*
 * Keeps the record of what still has to be synced, as a JSON journal in the workspace's state
 * folder, beside a phase held in memory. Changes to the journal go through load, change and save
 * under journal_mutex_, while the phase has its own lock; sync_status joins both into the summary
 * that is sent to the app. Free functions here also restore and prune workspace files.
 */
#include "sync/journal.hpp"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>

#include "command/app_handle.hpp"
#include "session/file_io.hpp"
#include "util/atomic_file.hpp"
#include "util/file_tree.hpp"
#include "util/unicode.hpp"
#include "workspace/workspace_path.hpp"

namespace varnex::sync {
namespace fs = std::filesystem;

std::string sync_phase_name(SyncPhase phase) {
  switch (phase) {
    case SyncPhase::saved_local: return "saved_local";
    case SyncPhase::syncing: return "syncing";
    case SyncPhase::synced: return "synced";
    case SyncPhase::sync_failed: return "sync_failed";
    case SyncPhase::conflict: return "conflict";
  }
  // Reached only by a value outside the enum; with no default case, compilers can warn when a new
  // phase lacks a name.
  return "synced";
}

fs::path sync_journal_path_for(const fs::path& sessions_root, std::string_view session_id) {
  return sessions_root / std::string(session_id) / ".varnex" / "sync-journal.json";
}

std::optional<nlohmann::json> parse_sync_journal(std::string_view bytes) {
  auto value = json::read_json_value(bytes);
  if (!value) return std::nullopt;
  return std::move(*value);
}

// "files" is made an object up front, so an empty list gives {"files":{}} and not null. A path
// listed twice keeps its last text.
nlohmann::json build_files_snapshot(const std::vector<std::pair<std::string, std::string>>& files) {
  nlohmann::json out = nlohmann::json::object();
  out["files"] = nlohmann::json::object();
  for (const auto& [path, text] : files) out["files"][path] = text;
  return out;
}

// The path is checked as text before it is joined, and the joined target against the root, so a
// refused path returns before the write.
Result<void> restore_workspace_file(const fs::path& root, std::string_view path, std::string_view bytes) {
  if (auto ok = workspace::check_workspace_path(path); !ok) return ok;
  auto target = workspace::join_workspace_path(root, path);
  if (auto inside = workspace::check_stays_inside(root, target); !inside) return inside;
  return workspace::replace_workspace_file(root, target, bytes);
}

Result<void> prune_workspace_files(const fs::path& folder, const fs::path& base, const std::vector<std::string>& keep) {
  // Not following links: a link to a folder is an entry like a file.
  const auto prune = [&](const TreeEntry& entry) -> Result<void> {
    auto relative = entry.path.lexically_relative(base);
    // The comparison is on path text alone: with base /w, /w/notes/a.md gives notes/a.md, while
    // /x/a gives ../x/a and is refused.
    if (relative.empty() || *relative.begin() == "..") return fail(AppError::path_escape());
    std::string text = utf8_lossy(relative.native());
    std::replace(text.begin(), text.end(), '\\', '/');
    // Entries of `keep` must be relative to `base` with forward slashes to match. BRIEF.md is
    // spared only directly under `base`; docs/BRIEF.md needs its own entry.
    if (text == "BRIEF.md" || std::find(keep.begin(), keep.end(), text) != keep.end()) return {};
    std::error_code ec;
    fs::remove(entry.path, ec);
    if (ec) return fail(io_error_to_app_error(ec));
    return {};
  };
  const auto remove_if_empty = [](const fs::path& emptied) {
    std::error_code ignored;
    fs::remove(emptied, ignored);  // only succeeds when empty
  };
  return walk_tree(folder, {.skipped_folders = {".varnex"}}, prune, remove_if_empty);
}

Result<fs::path> SyncState::sync_journal_path() const {
  auto root = session_.get_workspace_root();
  if (!root) return fail(root.error());
  return *root / ".varnex" / "sync-journal.json";
}

// A missing, unreadable or malformed journal loads as an empty one. Takes no lock, so update can
// call it while holding journal_mutex_.
Journal SyncState::load() const {
  auto path = sync_journal_path();
  if (!path) return {};
  auto text = session::read_whole_file(*path);
  if (!text) return {};
  auto journal = json::read_json<Journal>(*text);
  if (!journal) return {};
  return std::move(*journal);
}

// The caller must already hold journal_mutex_.
Result<void> SyncState::save_locked(const Journal& journal) {
  auto path = sync_journal_path();
  if (!path) return fail(path.error());
  return write_file_atomic(*path, json::to_indented_json_text(journal));
}

Result<void> SyncState::save(const Journal& journal) {
  std::lock_guard lock(journal_mutex_);
  return save_locked(journal);
}

// One lock spans the read, the change and the write, so two updates cannot overwrite each other's
// change. `change` must not call save or update, which would lock again.
Result<void> SyncState::update(const std::function<void(Journal&)>& change) {
  std::lock_guard lock(journal_mutex_);
  Journal journal = load();
  change(journal);
  return save_locked(journal);
}

void SyncState::mark_path_dirty(std::string_view path) {
  (void)update([&](Journal& journal) {
    auto& paths = journal.dirty_paths;
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.emplace_back(path);
    // Sorted and without repeats: marking a.md when b.md is listed gives a.md, b.md, and marking
    // it again changes nothing.
    std::sort(paths.begin(), paths.end());
  });
  with_phase([](SyncPhase& phase) {
    // A new edit does not clear a conflict; that phase stays until something else sets it.
    if (phase != SyncPhase::conflict) phase = SyncPhase::saved_local;
  });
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
  // Read before the phase lock is taken, so file reading does not hold up the phase.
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
  return summary;
}

void SyncState::emit_sync_changed(AppHandle* app) const {
  auto summary = sync_status();
  if (app == nullptr) return;
  app->events().emit_json_text("sync-changed", json::to_json_text(summary));
}

// Saving leaves phase_ alone, so it is set separately, and that happens even when the blank
// journal cannot be written.
void SyncState::reset_for_new_session() {
  (void)save(Journal{});
  set_phase(SyncPhase::synced);
}

void SyncState::reset_after_submit() {
  (void)save(Journal{});
  set_phase(SyncPhase::synced);
}

}  // namespace varnex::sync
