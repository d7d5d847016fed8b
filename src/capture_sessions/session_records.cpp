// The readers of the tool's session.json and sync.json: the record layer's
// strict text reader over each file's bytes.
#include "capture_sessions/capture_sessions.hpp"

namespace varnex::capture_sessions {

std::expected<LocalSession, json::JsonReadError> read_local_session(std::string_view bytes) {
  return json::read_json<LocalSession>(bytes);
}

std::expected<SyncRecord, json::JsonReadError> read_sync_record(std::string_view bytes) {
  return json::read_json<SyncRecord>(bytes);
}

}  // namespace varnex::capture_sessions
