// Enumerations written (and, for FreezeState, read) inside other records, as
// their fixed lower-case texts.
#pragma once

#include <cstdint>

#include "records/json/json.hpp"

namespace varnex {

// The workspace's sync phase.
enum class SyncPhase : std::uint8_t { saved_local, syncing, synced, sync_failed, conflict };
constexpr auto json_declaration(json::tag<SyncPhase>) {
  return json::enumeration<SyncPhase>("SyncPhase", "saved_local", "syncing", "synced", "sync_failed", "conflict");
}

// The state of a frozen engineering submission.
enum class FreezeState : std::uint8_t { frozen, interrupted, rejected, accepted };
constexpr auto json_declaration(json::tag<FreezeState>) {
  return json::enumeration<FreezeState>("FreezeState", "frozen", "interrupted", "rejected", "accepted");
}

// How a packaged file compares with the starter.
enum class FileChange : std::uint8_t { unchanged, modified, added };
constexpr auto json_declaration(json::tag<FileChange>) {
  return json::enumeration<FileChange>("FileChange", "unchanged", "modified", "added");
}

// Where the local folder of a reported project comes from.
enum class FolderSource : std::uint8_t { connected, chosen };
constexpr auto json_declaration(json::tag<FolderSource>) {
  return json::enumeration<FolderSource>("FolderSource", "connected", "chosen");
}

}  // namespace varnex
