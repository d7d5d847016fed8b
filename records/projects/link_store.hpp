// The connected projects of every account and platform address that used
// this data folder: the records of projects/links.json and the page's view
// of one link.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/json/json.hpp"

namespace varnex::records::projects {

// The page's review of a folder against its baseline.
struct CheckRecord {
  std::string at;
  std::string digest;
  std::uint64_t added = 0;
  std::uint64_t changed = 0;
  std::uint64_t removed = 0;

  bool operator==(const CheckRecord&) const = default;
};
constexpr auto json_declaration(json::tag<CheckRecord>) {
  using R = CheckRecord;
  return json::record<R>("CheckRecord",
      json::field<&R::at>("at", json::required),
      json::field<&R::digest>("digest", json::required),
      json::field<&R::added>("added", json::required),
      json::field<&R::changed>("changed", json::required),
      json::field<&R::removed>("removed", json::required));
}

// One successful save to the Passport.
struct UploadRecord {
  std::string digest;
  std::string contentHash;
  std::string projectId;
  std::optional<std::string> receiptId;
  bool reusedExistingVersion = false;
  std::string at;
  std::uint64_t fileCount = 0;
  nlohmann::json git;  // present, may be null

  bool operator==(const UploadRecord&) const = default;
};
constexpr auto json_declaration(json::tag<UploadRecord>) {
  using R = UploadRecord;
  return json::record<R>("UploadRecord",
      json::field<&R::digest>("digest", json::required),
      json::field<&R::contentHash>("contentHash", json::required),
      json::field<&R::projectId>("projectId", json::required),
      json::field<&R::receiptId>("receiptId", json::optional),
      json::field<&R::reusedExistingVersion>("reusedExistingVersion", json::required),
      json::field<&R::at>("at", json::required),
      json::field<&R::fileCount>("fileCount", json::required),
      json::field<&R::git>("git", json::required));
}

// The upload attempt under way, the last one that failed, or the last
// successful preview.
struct PendingUpload {
  std::string digest;
  std::string startedAt;
  std::string stage;  // "save", "preview" or "previewed"
  std::optional<std::string> error;

  bool operator==(const PendingUpload&) const = default;
};
constexpr auto json_declaration(json::tag<PendingUpload>) {
  using R = PendingUpload;
  return json::record<R>("PendingUpload",
      json::field<&R::digest>("digest", json::required),
      json::field<&R::startedAt>("startedAt", json::required),
      json::field<&R::stage>("stage", json::required),
      json::field<&R::error>("error", json::optional));
}

struct ProjectLink {
  std::string id;    // lower-case UUID; also the folder name under collections/
  std::string base;  // the platform address when the link was made
  std::optional<std::string> account;  // none: made while signed out
  std::string folder;  // the real folder, as display text
  std::string name;
  std::string linkedAt;
  std::optional<std::string> projectKey;
  std::vector<std::string> exclusions;
  std::optional<UploadRecord> lastUpload;
  std::vector<UploadRecord> history;  // newest first
  std::optional<PendingUpload> pending;
  std::optional<CheckRecord> lastCheck;

  bool operator==(const ProjectLink&) const = default;
};
constexpr auto json_declaration(json::tag<ProjectLink>) {
  using R = ProjectLink;
  return json::record<R>("ProjectLink",
      json::field<&R::id>("id", json::required),
      json::field<&R::base>("base", json::required),
      json::field<&R::account>("account", json::optional),
      json::field<&R::folder>("folder", json::required),
      json::field<&R::name>("name", json::required),
      json::field<&R::linkedAt>("linkedAt", json::required),
      json::field<&R::projectKey>("projectKey", json::optional),
      json::field<&R::exclusions>("exclusions", json::defaulted),
      json::field<&R::lastUpload>("lastUpload", json::optional),
      json::field<&R::history>("history", json::defaulted),
      json::field<&R::pending>("pending", json::optional),
      json::field<&R::lastCheck>("lastCheck", json::optional));
}

// The whole of links.json.
struct LinkStore {
  std::uint32_t version = 1;  // always written as 1
  std::vector<ProjectLink> links;  // in the order they were connected

  bool operator==(const LinkStore&) const = default;
};
constexpr auto json_declaration(json::tag<LinkStore>) {
  using R = LinkStore;
  return json::record<R>("LinkStore",
      json::field<&R::version>("version", json::required),
      json::field<&R::links>("links", json::required));
}

// What the page is shown of one link: the link's fields, then four read
// from the disk now. Never stored.
struct ProjectLinkView {
  std::string id;
  std::string base;
  std::optional<std::string> account;
  std::string folder;
  std::string name;
  std::string linkedAt;
  std::optional<std::string> projectKey;
  std::vector<std::string> exclusions;
  std::optional<UploadRecord> lastUpload;
  std::vector<UploadRecord> history;
  std::optional<PendingUpload> pending;
  std::optional<CheckRecord> lastCheck;
  bool folderExists = false;
  std::string rootName;
  std::optional<std::string> remote;  // the "origin" address without credentials
  bool hasBaseline = false;

  bool operator==(const ProjectLinkView&) const = default;
};
constexpr auto json_declaration(json::tag<ProjectLinkView>) {
  using R = ProjectLinkView;
  return json::record<R>("ProjectLinkView",
      json::field<&R::id>("id", json::required),
      json::field<&R::base>("base", json::required),
      json::field<&R::account>("account", json::optional),
      json::field<&R::folder>("folder", json::required),
      json::field<&R::name>("name", json::required),
      json::field<&R::linkedAt>("linkedAt", json::required),
      json::field<&R::projectKey>("projectKey", json::optional),
      json::field<&R::exclusions>("exclusions", json::defaulted),
      json::field<&R::lastUpload>("lastUpload", json::optional),
      json::field<&R::history>("history", json::defaulted),
      json::field<&R::pending>("pending", json::optional),
      json::field<&R::lastCheck>("lastCheck", json::optional),
      json::field<&R::folderExists>("folderExists", json::required),
      json::field<&R::rootName>("rootName", json::required),
      json::field<&R::remote>("remote", json::optional),
      json::field<&R::hasBaseline>("hasBaseline", json::required));
}

}  // namespace varnex::records::projects
