// Start-up recovery: whether the session of the last run is resumed, and the
// outcome the page reads with recovery_status.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "session/session_files.hpp"
#include "session/session_state.hpp"

namespace varnex::sync {
class SyncState;
}

namespace varnex::session {

struct SessionCore;

struct RecoveryNone {};
struct RecoveryResumeActive {
  std::vector<std::string> unsynced_paths;
  std::uint64_t server_revision = 0;
};
struct RecoveryResumeJoined {};
struct RecoveryWorkspaceMissing {
  std::string session_id;
};
struct RecoveryLocked {
  std::uint32_t pid = 0;
};
using RecoveryStatus =
    std::variant<RecoveryNone, RecoveryResumeActive, RecoveryResumeJoined, RecoveryWorkspaceMissing, RecoveryLocked>;

// {"kind": …, then the kind's fields}, compact.
std::string recovery_status_to_json(const RecoveryStatus& status);

class RecoveryState {
 public:
  void set(RecoveryStatus status) {
    std::lock_guard lock(mutex_);
    status_ = std::move(status);
  }
  RecoveryStatus get() const {
    std::lock_guard lock(mutex_);
    return status_;
  }

 private:
  mutable std::mutex mutex_;
  RecoveryStatus status_ = RecoveryNone{};
};

struct RestoreDecision {
  RecoveryStatus status;
  std::optional<SessionRecord> record;  // for the two resume kinds
};

// The decision table over the session files; writes and deletes nothing.
RestoreDecision restore_last_session(const SessionState& state);
// Puts a stored session back into the state (an unknown status: nothing).
void restore_file_revisions(SessionState& state, const SessionRecord& record);
// The decision and what follows it: restores the session, retakes the lock
// of an active one and its sync phase; the outcome to keep. An active
// session whose lock cannot be written leaves the state saying why.
RecoveryStatus decide_recovery(SessionState& state, sync::SyncState& sync);
// The set-up hook's call: stores the folder and decides. Never fails.
void init_session_state(SessionState& state, RecoveryState& recovery, sync::SyncState& sync,
                        const std::filesystem::path& app_data);

// The outcome kept, as JSON.
std::string recovery_status(const RecoveryState& recovery);
// The command recovery_status: the outcome kept, except that while it is
// `locked` the decision is made anew first, so that once the holder has
// ended, asking again takes the session up without a restart.
std::string recovery_status(SessionCore& core);

}  // namespace varnex::session
