// The local copy of a reported project and the check of its cited lines,
// as the report commands answer them.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "records/json/json.hpp"

namespace varnex::records::reports {

enum class FolderSource { connected, chosen };
constexpr auto json_declaration(json::tag<FolderSource>) {
  return json::enumeration<FolderSource>("FolderSource", "connected", "chosen");
}

struct ReportFolderView {
  std::string folder;  // as stored
  FolderSource source = FolderSource::chosen;
  bool exists = false;  // the folder is a real folder now

  bool operator==(const ReportFolderView&) const = default;
};
constexpr auto json_declaration(json::tag<ReportFolderView>) {
  using R = ReportFolderView;
  return json::record<R>("ReportFolderView",
      json::field<&R::folder>("folder", json::required),
      json::field<&R::source>("source", json::required),
      json::field<&R::exists>("exists", json::required));
}

// reports/report_folders.json: "{base}|{user}|{project id}" to a folder.
using ReportFolderStore = std::map<std::string, std::string>;

enum class CitedLinesState { no_folder, missing_file, same_snapshot, lines_match, older_snapshot };
constexpr auto json_declaration(json::tag<CitedLinesState>) {
  return json::enumeration<CitedLinesState>("CitedLinesState", "no_folder", "missing_file", "same_snapshot",
                                            "lines_match", "older_snapshot");
}

struct CitedLinesCheck {
  CitedLinesState state = CitedLinesState::no_folder;
  std::string detail;  // the sentence for the candidate
  std::optional<std::string> localLinesSha256;
  std::optional<bool> fileMatchesSnapshot;

  bool operator==(const CitedLinesCheck&) const = default;
};
constexpr auto json_declaration(json::tag<CitedLinesCheck>) {
  using R = CitedLinesCheck;
  return json::record<R>("CitedLinesCheck",
      json::field<&R::state>("state", json::required),
      json::field<&R::detail>("detail", json::required),
      json::field<&R::localLinesSha256>("localLinesSha256", json::optional),
      json::field<&R::fileMatchesSnapshot>("fileMatchesSnapshot", json::optional));
}

}  // namespace varnex::records::reports
