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

// Why the workspace's snapshot leaves an entry out: a link (never
// followed), a file that is not UTF-8 text (or no plain file at all), a name
// the workspace's path rule cannot carry, a folder deeper than the walks go,
// a file larger than the memory that could hold it, a tool's own folder.
enum class LeftOutReason : std::uint8_t { link, not_text, name, too_deep, too_large, tool_folder };
constexpr auto json_declaration(json::tag<LeftOutReason>) {
  return json::enumeration<LeftOutReason>("LeftOutReason", "link", "not_text", "name", "too_deep", "too_large",
                                          "tool_folder");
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
