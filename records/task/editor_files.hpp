// What the in-app editor's commands answer: the listing of a task's project
// folder, one opened file, the outcome of a save and the hand-in manifest.
// Each record keeps the name it was declared with ("SimFileEntry", …): the
// name is written in failure texts and in the command list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/task/frozen_submission.hpp"
#include "records/task/project_scan.hpp"
#include "records/json/json.hpp"

namespace varnex::records {

struct EditorFileEntry {
  std::string path;  // relative, "/"-separated
  std::uint64_t bytes = 0;
  std::uint64_t mtimeMs = 0;  // 0 before 1970

  bool operator==(const EditorFileEntry&) const = default;
};
constexpr auto json_declaration(json::tag<EditorFileEntry>) {
  using R = EditorFileEntry;
  return json::record<R>("SimFileEntry",
      json::field<&R::path>("path", json::required),
      json::field<&R::bytes>("bytes", json::required),
      json::field<&R::mtimeMs>("mtimeMs", json::required));
}

struct EditorFileList {
  std::vector<EditorFileEntry> files;  // byte order of path
  bool truncated = false;           // the walk stopped at a limit
};
constexpr auto json_declaration(json::tag<EditorFileList>) {
  using R = EditorFileList;
  return json::record<R>("SimFileList",
      json::field<&R::files>("files", json::required),
      json::field<&R::truncated>("truncated", json::required));
}

struct EditorFileContent {
  std::string path;  // as the caller gave it
  std::string content;
  std::string sha256;
  std::uint64_t bytes = 0;
  std::uint64_t mtimeMs = 0;
};
constexpr auto json_declaration(json::tag<EditorFileContent>) {
  using R = EditorFileContent;
  return json::record<R>("SimFileContent",
      json::field<&R::path>("path", json::required),
      json::field<&R::content>("content", json::required),
      json::field<&R::sha256>("sha256", json::required),
      json::field<&R::bytes>("bytes", json::required),
      json::field<&R::mtimeMs>("mtimeMs", json::required));
}

enum class EditorWriteStatus : std::uint8_t { saved, conflict };
constexpr auto json_declaration(json::tag<EditorWriteStatus>) {
  return json::enumeration<EditorWriteStatus>("SimWriteStatus", "saved", "conflict");
}

struct EditorWriteResult {
  EditorWriteStatus status = EditorWriteStatus::saved;
  // The saved file, or on a conflict the disk copy (none when it is gone,
  // too large or not text).
  std::optional<EditorFileContent> file;
};
constexpr auto json_declaration(json::tag<EditorWriteResult>) {
  using R = EditorWriteResult;
  return json::record<R>("SimWriteResult",
      json::field<&R::status>("status", json::required),
      json::field<&R::file>("file", json::optional));
}

struct EditorFileManifest {
  std::vector<FrozenFile> files;  // byte order of path
  std::vector<std::string> removedFromStarter;
  std::vector<ExcludedEntry> excluded;
  std::vector<std::string> problems;
};
constexpr auto json_declaration(json::tag<EditorFileManifest>) {
  using R = EditorFileManifest;
  return json::record<R>("SimFileManifest",
      json::field<&R::files>("files", json::required),
      json::field<&R::removedFromStarter>("removedFromStarter", json::required),
      json::field<&R::excluded>("excluded", json::required),
      json::field<&R::problems>("problems", json::required));
}

}  // namespace varnex::records
