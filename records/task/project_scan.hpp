// What the scan of a task's project folder found: the files that will be
// packed, the entries left out with their reason, the starter files that
// are gone, and the problems the candidate must fix first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/enums.hpp"
#include "records/json/json.hpp"

namespace varnex::records {

enum class ExclusionReason : std::uint8_t { ignored_folder, system_file, possible_secret, nested_archive, link };
constexpr auto json_declaration(json::tag<ExclusionReason>) {
  return json::enumeration<ExclusionReason>("ExclusionReason", "ignored_folder", "system_file", "possible_secret",
                                            "nested_archive", "link");
}

struct IncludedFile {
  std::string path;  // relative, "/"-separated
  std::uint64_t bytes = 0;
  FileChange change = FileChange::added;

  bool operator==(const IncludedFile&) const = default;
};

constexpr auto json_declaration(json::tag<IncludedFile>) {
  using R = IncludedFile;
  return json::record<R>("IncludedFile",
      json::field<&R::path>("path", json::required),
      json::field<&R::bytes>("bytes", json::required),
      json::field<&R::change>("change", json::required));
}

struct ExcludedEntry {
  std::string path;  // a skipped folder's path ends in "/"
  ExclusionReason reason = ExclusionReason::link;

  bool operator==(const ExcludedEntry&) const = default;
};

constexpr auto json_declaration(json::tag<ExcludedEntry>) {
  using R = ExcludedEntry;
  return json::record<R>("ExcludedEntry",
      json::field<&R::path>("path", json::required),
      json::field<&R::reason>("reason", json::required));
}

struct ProjectFolderScan {
  std::string root;
  std::vector<IncludedFile> included;
  std::vector<ExcludedEntry> excluded;
  std::vector<std::string> removedFromStarter;
  std::uint64_t totalBytes = 0;
  std::vector<std::string> problems;

  bool operator==(const ProjectFolderScan&) const = default;
};

constexpr auto json_declaration(json::tag<ProjectFolderScan>) {
  using R = ProjectFolderScan;
  return json::record<R>("ProjectFolderScan",
      json::field<&R::root>("root", json::required),
      json::field<&R::included>("included", json::required),
      json::field<&R::excluded>("excluded", json::required),
      json::field<&R::removedFromStarter>("removedFromStarter", json::required),
      json::field<&R::totalBytes>("totalBytes", json::required),
      json::field<&R::problems>("problems", json::required));
}

}  // namespace varnex::records
