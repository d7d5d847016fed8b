// The session module's process-wide states in one place: the session state,
// the recovery outcome, the event counter, the sync journal with its phase,
// and the marks of a join, a start or a sync under way. The application owns
// one and hands it to every session command.
#pragma once

#include <atomic>
#include <mutex>

#include "session/event_seq.hpp"
#include "session/recovery.hpp"
#include "session/session_state.hpp"
#include "session/sync_journal.hpp"

namespace varnex::session {

struct SessionCore {
  SessionState state;
  RecoveryState recovery;
  EventSeqCounter seq;
  sync::SyncState sync{state};
  // Set while a join (invite code or inbox) or a start is under way: a
  // second one is refused rather than accepting or starting twice.
  std::atomic<bool> joining{false};
  std::atomic<bool> starting{false};
  // Held by a push and by a conflict resolution for their whole run.
  std::mutex sync_run;
};

}  // namespace varnex::session
