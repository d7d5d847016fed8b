// The session module's process-wide states in one place: the session state,
// the recovery outcome, the event counter, the sync journal with its phase,
// and the marks of a join, a start, a submission or a sync under way. The application owns
// one and hands it to every session command.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "session/event_seq.hpp"
#include "session/recovery.hpp"
#include "session/session_state.hpp"
#include "session/sync_journal.hpp"

namespace varnex::session {

// One of the marks below, held for one scope: `held()` is false when a run
// of that kind was under way already, and then the mark is left as it was.
class RunMark {
 public:
  explicit RunMark(std::atomic<bool>& mark) : mark_(mark), held_(!mark.exchange(true)) {}
  ~RunMark() {
    if (held_) mark_.store(false);
  }
  RunMark(const RunMark&) = delete;
  RunMark& operator=(const RunMark&) = delete;
  bool held() const { return held_; }

 private:
  std::atomic<bool>& mark_;
  bool held_;
};

struct SessionCore {
  explicit SessionCore(const Clock& clock) : state(clock) {}

  SessionState state;
  RecoveryState recovery;
  EventSeqCounter seq;
  sync::SyncState sync{state};
  // Set while a join (invite code or inbox) or a start is under way: a
  // second one is refused rather than accepting or starting twice.
  std::atomic<bool> joining{false};
  std::atomic<bool> starting{false};
  // Set while a submission is under way: a second one would hand the work
  // in twice.
  std::atomic<bool> submitting{false};
  // Held by a push and by a conflict resolution for their whole run.
  std::mutex sync_run;
  // Tests: called with a path below the workspace just before a command
  // opens that folder or file, to change the tree at that step.
  std::function<void(const std::string& relative)> before_step{};
  // Tests: the memory bound of the editor's reads in place of what the
  // system has free (workspace::file_memory_limit).
  std::function<std::uint64_t()> memory_limit{};
};

}  // namespace varnex::session
