// The collection manifest the page sends with an upload, the baseline file
// kept after a saved upload (collections/{link id}/uploaded.json) and the
// upload command's result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/json/json.hpp"

namespace varnex::records::projects {

// One reviewed file: its path in the project, its length and SHA-256 when
// the candidate reviewed it.
struct ManifestFile {
  std::string path;
  std::uint64_t size = 0;
  std::string sha256;

  bool operator==(const ManifestFile&) const = default;
};
constexpr auto json_declaration(json::tag<ManifestFile>) {
  using R = ManifestFile;
  return json::record<R>("ManifestFile",
      json::field<&R::path>("path", json::required),
      json::field<&R::size>("size", json::required),
      json::field<&R::sha256>("sha256", json::required));
}

// The page's digest of the whole collection; carried, never recomputed.
struct ManifestDigest {
  std::string value;

  bool operator==(const ManifestDigest&) const = default;
};
constexpr auto json_declaration(json::tag<ManifestDigest>) {
  using R = ManifestDigest;
  return json::record<R>("ManifestDigest", json::field<&R::value>("value", json::required));
}

struct ManifestHead {
  std::vector<ManifestFile> files;
  ManifestDigest digest;
  nlohmann::json git;      // as the page sent it; null when absent
  nlohmann::json skipped;  // as the page sent it; null when absent
  std::optional<std::uint64_t> skippedTotal;

  bool operator==(const ManifestHead&) const = default;
};
constexpr auto json_declaration(json::tag<ManifestHead>) {
  using R = ManifestHead;
  return json::record<R>("ManifestHead",
      json::field<&R::files>("files", json::required),
      json::field<&R::digest>("digest", json::required),
      json::field<&R::git>("git", json::defaulted),
      json::field<&R::skipped>("skipped", json::defaulted),
      json::field<&R::skippedTotal>("skippedTotal", json::defaulted));
}

// One file of the baseline, members in the order the file keeps them.
struct BaselineFile {
  std::string path;
  std::string sha256;
  std::uint64_t size = 0;

  bool operator==(const BaselineFile&) const = default;
};
constexpr auto json_declaration(json::tag<BaselineFile>) {
  using R = BaselineFile;
  return json::record<R>("BaselineFile",
      json::field<&R::path>("path", json::required),
      json::field<&R::sha256>("sha256", json::required),
      json::field<&R::size>("size", json::required));
}

// uploaded.json: what the last saved upload held, compact, members in byte
// order of their keys (which is also their declared order).
struct UploadedBaseline {
  std::string digest;
  std::vector<BaselineFile> files;
  nlohmann::json git;
  nlohmann::json skipped;
  std::optional<std::uint64_t> skippedTotal;

  bool operator==(const UploadedBaseline&) const = default;
};
constexpr auto json_declaration(json::tag<UploadedBaseline>) {
  using R = UploadedBaseline;
  return json::record<R>("UploadedBaseline",
      json::field<&R::digest>("digest", json::required),
      json::field<&R::files>("files", json::required),
      json::field<&R::git>("git", json::required),
      json::field<&R::skipped>("skipped", json::required),
      json::field<&R::skippedTotal>("skippedTotal", json::optional));
}

// projects_upload's answer: accepted (ok true) or refused by the platform
// (ok false, with its error text, code and path).
struct ProjectUploadResult {
  bool ok = false;
  std::int64_t status = 0;
  std::optional<std::string> code;
  std::optional<std::string> error;
  std::optional<std::string> path;
  nlohmann::json body;  // the reply as JSON; null when empty or not JSON

  bool operator==(const ProjectUploadResult&) const = default;
};
constexpr auto json_declaration(json::tag<ProjectUploadResult>) {
  using R = ProjectUploadResult;
  return json::record<R>("ProjectUploadResult",
      json::field<&R::ok>("ok", json::required),
      json::field<&R::status>("status", json::required),
      json::field<&R::code>("code", json::optional),
      json::field<&R::error>("error", json::optional),
      json::field<&R::path>("path", json::optional),
      json::field<&R::body>("body", json::required));
}

}  // namespace varnex::records::projects
