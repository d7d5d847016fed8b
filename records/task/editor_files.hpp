// What the in-app editor's commands answer: the listing of a task's project
// folder, one opened file, the outcome of a save and the hand-in manifest.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/task/frozen_submission.hpp"
#include "records/task/project_scan.hpp"
#include "records/json/json.hpp"

namespace varnex::records {

struct SimFileEntry {
  std::string path;  // relative, "/"-separated
  std::uint64_t bytes = 0;
  std::uint64_t mtimeMs = 0;  // 0 before 1970

  bool operator==(const SimFileEntry&) const = default;
};
constexpr auto json_declaration(json::tag<SimFileEntry>) {
  using R = SimFileEntry;
  return json::record<R>("SimFileEntry",
      json::field<&R::path>("path", json::required),
      json::field<&R::bytes>("bytes", json::required),
      json::field<&R::mtimeMs>("mtimeMs", json::required));
}

struct SimFileList {
  std::vector<SimFileEntry> files;  // byte order of path
  bool truncated = false;           // the walk stopped at a limit
};
constexpr auto json_declaration(json::tag<SimFileList>) {
  using R = SimFileList;
  return json::record<R>("SimFileList",
      json::field<&R::files>("files", json::required),
      json::field<&R::truncated>("truncated", json::required));
}

struct SimFileContent {
  std::string path;  // as the caller gave it
  std::string content;
  std::string sha256;
  std::uint64_t bytes = 0;
  std::uint64_t mtimeMs = 0;
};
constexpr auto json_declaration(json::tag<SimFileContent>) {
  using R = SimFileContent;
  return json::record<R>("SimFileContent",
      json::field<&R::path>("path", json::required),
      json::field<&R::content>("content", json::required),
      json::field<&R::sha256>("sha256", json::required),
      json::field<&R::bytes>("bytes", json::required),
      json::field<&R::mtimeMs>("mtimeMs", json::required));
}

enum class SimWriteStatus : std::uint8_t { saved, conflict };
constexpr auto json_declaration(json::tag<SimWriteStatus>) {
  return json::enumeration<SimWriteStatus>("SimWriteStatus", "saved", "conflict");
}

struct SimWriteResult {
  SimWriteStatus status = SimWriteStatus::saved;
  // The saved file, or on a conflict the disk copy (none when it is gone,
  // too large or not text).
  std::optional<SimFileContent> file;
};
constexpr auto json_declaration(json::tag<SimWriteResult>) {
  using R = SimWriteResult;
  return json::record<R>("SimWriteResult",
      json::field<&R::status>("status", json::required),
      json::field<&R::file>("file", json::optional));
}

struct SimFileManifest {
  std::vector<FrozenFile> files;  // byte order of path
  std::vector<std::string> removedFromStarter;
  std::vector<ExcludedEntry> excluded;
  std::vector<std::string> problems;
};
constexpr auto json_declaration(json::tag<SimFileManifest>) {
  using R = SimFileManifest;
  return json::record<R>("SimFileManifest",
      json::field<&R::files>("files", json::required),
      json::field<&R::removedFromStarter>("removedFromStarter", json::required),
      json::field<&R::excluded>("excluded", json::required),
      json::field<&R::problems>("problems", json::required));
}

}  // namespace varnex::records
