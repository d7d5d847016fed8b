// The session module's process-wide states in one place: the session state,
// the recovery outcome, the event counter and the sync journal with its phase.
// The application owns one and hands it to every session command.
#pragma once

#include "events/event_log.hpp"
#include "session/recovery.hpp"
#include "session/session_state.hpp"
#include "sync/journal.hpp"

namespace varnex::session {

struct SessionCore {
  SessionState state;
  RecoveryState recovery;
  events::EventSeqCounter seq;
  sync::SyncState sync{state};
};

}  // namespace varnex::session
