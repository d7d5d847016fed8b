// The workspace's sync journal (`.varnex/sync-journal.json`: what was saved
// since the last push and how the last push ended) and the process-wide sync
// phase behind its own lock. Every load-modify-save of the journal runs under
// one journal lock, so a file save on the main thread and a sync task on a
// worker never lose each other's changes. A save holds that lock from its
// dirty mark until it is kept or taken back, and a push decides under it
// which marks it drops, so a push never judges a file a save is changing.
//
// Lock order: a sync run's lock (session_core.hpp), then the journal's, then
// the phase's, then the session state's (which the revision store's write
// holds); a lock is never taken while a later one is held.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "error/app_error.hpp"
#include "files/atomic_file.hpp"
#include "records/enums.hpp"
#include "records/json/json.hpp"
#include "records/session_forms.hpp"
#include "session/session_state.hpp"
#include "session/state_folder.hpp"

namespace varnex {
class AppHandle;
}

namespace varnex::sync {

struct Journal {
  std::vector<std::string> dirty_paths;  // byte order, no duplicates
  std::optional<std::uint64_t> last_synced_rev;
  std::uint32_t attempts = 0;
  std::optional<std::string> last_error;
  std::optional<std::uint64_t> conflict_server_rev;
  std::optional<std::string> last_synced_at;
  bool operator==(const Journal&) const = default;
};
constexpr auto json_declaration(json::tag<Journal>) {
  using R = Journal;
  return json::record<R>("Journal",
                         json::field<&R::dirty_paths>("dirty_paths", json::defaulted),
                         json::field<&R::last_synced_rev>("last_synced_rev", json::defaulted),
                         json::field<&R::attempts>("attempts", json::defaulted),
                         json::field<&R::last_error>("last_error", json::defaulted),
                         json::field<&R::conflict_server_rev>("conflict_server_rev", json::defaulted),
                         json::field<&R::last_synced_at>("last_synced_at", json::defaulted));
}

std::string sync_phase_name(SyncPhase phase);

// The journal's name in the workspace's state folder.
inline constexpr const char* kSyncJournalFile = "sync-journal.json";
// The bytes of a journal file as one free JSON value.
std::optional<nlohmann::json> parse_sync_journal(std::string_view bytes);

class SyncState {
 public:
  explicit SyncState(session::SessionState& session) : session_(session) {}

  // Never fails: anything unreadable is the empty journal.
  Journal load() const;
  Result<void> save(const Journal& journal);
  // Load, change and save under the journal lock; the save's outcome.
  Result<void> update(const std::function<void(Journal&)>& change);

  // The journal's lock, held for one scope: a save's, from its dirty mark
  // until it is kept or taken back. Nothing that waits on the network may
  // run under it.
  using JournalHold = std::unique_lock<std::mutex>;
  [[nodiscard]] JournalHold hold_journal();

  // What a dirty mark changed, so a save that fails after it can take it
  // back.
  struct DirtyMark {
    bool added = false;  // the path was not dirty: the journal gained it
    SyncPhase phase_before = SyncPhase::synced;
  };
  // Adds the path and moves the phase to saved_local (conflict stays). The
  // journal is written only when the path is new in it: a save of a dirty
  // path leaves the file as it is. The journal's write failure, with the
  // phase as it was, so a save never answers success while its dirty mark
  // exists nowhere.
  Result<DirtyMark> mark_path_dirty(std::string_view path);
  // The same under a hold of the journal's lock the caller keeps.
  Result<DirtyMark> mark_path_dirty(std::string_view path, const JournalHold& held);
  // Takes back the mark of a save that failed after it, under the hold the
  // mark was made in: the path leaves the journal if the mark put it there,
  // and the phase the mark set goes back. The journal file's lock is tried
  // once, never waited for, so a save waits for another writer of the
  // journal at most once; a mark left behind (with its phase) only makes the
  // next push send unchanged text.
  // `in_place`: the save's text stood at the path for a while (its exchange
  // ran). While a push reads the workspace such a mark stays whatever the
  // save answers: the push may have sent the text taken back, and only the
  // mark makes the next push send the text on the disk.
  void take_back_mark(std::string_view path, const DirtyMark& mark, const JournalHold& held, bool in_place = false);

  // A push's read of the workspace, held from before its snapshot until it
  // has decided which marks it drops.
  class PushRead {
   public:
    explicit PushRead(std::atomic<int>& reads) : reads_(reads) { reads_.fetch_add(1); }
    ~PushRead() { reads_.fetch_sub(1); }
    PushRead(const PushRead&) = delete;
    PushRead& operator=(const PushRead&) = delete;

   private:
    std::atomic<int>& reads_;
  };
  [[nodiscard]] PushRead reading_for_push() { return PushRead(push_reads_); }

  // Every dirty mark is numbered as it is made. A push reads the files it
  // judges outside the journal's lock: it takes the number first (under the
  // lock, so no save is between its mark and its end), and then drops only
  // marks of paths no save marked since (`marked_since`, only inside
  // `update`'s change, which holds the lock).
  std::uint64_t marks_so_far();
  bool marked_since(std::string_view path, std::uint64_t since) const;

  // Saves refused for a while: while the platform's copy replaces the
  // workspace (set also at start-up when an interrupted one is to be
  // finished) and once a hand-in has begun. Each is set under the journal's
  // lock, which a save holds from its check until its end, so no save that
  // was let in is still under way once it is set.
  void set_resolving(bool on);
  void set_handing_in(bool on);
  // Execution, naming why, when saves are refused; under a save's hold.
  Result<void> saves_open(const JournalHold& held) const;

  // How the journal file is written (tests: a short wait for another
  // writer, a count of the waits).
  AtomicWriteOptions writes{};
  // Tests: called by a push once the platform's answer is in, just before
  // it takes the journal's lock to decide which dirty marks it drops.
  std::function<void()> before_push_marks{};
  // Tests: called once a push has read the files it judges its marks by,
  // before it takes the journal's lock to drop them.
  std::function<void()> after_push_reads{};
  // Tests: called before a take of the platform's copy writes each file
  // (its path), and once before its prune (the empty path).
  std::function<void(const std::string& path)> before_take_write{};

  void set_phase(SyncPhase phase);
  SyncPhase phase() const;
  // Runs `fn(SyncPhase&)` under the phase lock.
  template <typename F>
  decltype(auto) with_phase(F&& fn) {
    std::lock_guard lock(phase_mutex_);
    return std::forward<F>(fn)(phase_);
  }

  // What the latest snapshot of the workspace left out, sorted by path: set
  // by each snapshot taken (a push, a test run, the fingerprint, a hand-in),
  // kept in memory only, emptied when a session starts or is handed in.
  void set_left_out(std::vector<LeftOutEntry> entries);
  std::vector<LeftOutEntry> left_out() const;

  SyncSummary sync_status() const;
  void emit_sync_changed(AppHandle* app) const;

  void reset_for_new_session();
  void reset_after_submit();

 private:
  Result<void> save_locked(const Journal& journal, const AtomicWriteOptions& options);
  // The active workspace's state folder (NoSession without one).
  Result<UniqueFd> open_journal_folder(session::MissingStateFolder missing) const;

  session::SessionState& session_;
  std::mutex journal_mutex_;
  // Under journal_mutex_.
  std::uint64_t marks_made_ = 0;
  std::unordered_map<std::string, std::uint64_t> marked_at_;
  bool resolving_ = false;
  bool handing_in_ = false;
  std::atomic<int> push_reads_{0};
  mutable std::mutex phase_mutex_;
  SyncPhase phase_ = SyncPhase::synced;
  // Taken alone, never with another of these locks.
  mutable std::mutex left_out_mutex_;
  std::vector<LeftOutEntry> left_out_;
};

}  // namespace varnex::sync
