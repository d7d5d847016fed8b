// What the client keeps about an authored task beside its local record (the
// outbox of handoff answers, the last accepted file set and a detected
// conflict), the project files as text, the replies of the authored-task
// status commands, and the request bodies those commands send. Bodies keep
// their members in byte order of the keys.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/task/local_state.hpp"
#include "records/json/json.hpp"

namespace varnex::records {

// The last file set the platform accepted.
struct AcceptedFiles {
  std::uint64_t revision = 0;
  std::optional<std::string> filesSha256;
  std::string localFingerprint;
  std::string acceptedAt;

  bool operator==(const AcceptedFiles&) const = default;
};

constexpr auto json_declaration(json::tag<AcceptedFiles>) {
  using R = AcceptedFiles;
  return json::record<R>("AcceptedFiles",
      json::field<&R::revision>("revision", json::required),
      json::field<&R::filesSha256>("filesSha256", json::optional),
      json::field<&R::localFingerprint>("localFingerprint", json::required),
      json::field<&R::acceptedAt>("acceptedAt", json::required));
}

// The platform holds other files than the last accepted ones.
struct FilesConflict {
  std::uint64_t serverRevision = 0;
  std::string detectedAt;

  bool operator==(const FilesConflict&) const = default;
};

constexpr auto json_declaration(json::tag<FilesConflict>) {
  using R = FilesConflict;
  return json::record<R>("FilesConflict",
      json::field<&R::serverRevision>("serverRevision", json::required),
      json::field<&R::detectedAt>("detectedAt", json::required));
}

// {state}/{id}.outbox.json. Every member may be missing; the empty outbox is
// the all-default record.
struct AuthoredOutbox {
  std::map<std::string, std::string> handoff;
  std::string aiUse;
  std::optional<std::string> handoffSavedAt;
  std::optional<AcceptedFiles> accepted;
  std::optional<FilesConflict> conflict;

  bool operator==(const AuthoredOutbox&) const = default;
};

constexpr auto json_declaration(json::tag<AuthoredOutbox>) {
  using R = AuthoredOutbox;
  return json::record<R>("AuthoredOutbox",
      json::field<&R::handoff>("handoff", json::defaulted),
      json::field<&R::aiUse>("aiUse", json::defaulted),
      json::field<&R::handoffSavedAt>("handoffSavedAt", json::defaulted),
      json::field<&R::accepted>("accepted", json::defaulted),
      json::field<&R::conflict>("conflict", json::defaulted));
}

// An edit of the workbench that could not be written to the project folder
// when the sign-in ended under it, kept beside the task until the task's
// workbench opens again.
struct HeldEdit {
  std::string path;
  std::string content;
  // The disk copy the edit was based on; none for a file not on disk.
  std::optional<std::string> baseSha256;

  bool operator==(const HeldEdit&) const = default;
};

constexpr auto json_declaration(json::tag<HeldEdit>) {
  using R = HeldEdit;
  return json::record<R>("HeldEdit",
      json::field<&R::path>("path", json::required),
      json::field<&R::content>("content", json::required),
      json::field<&R::baseSha256>("baseSha256", json::optional));
}

// {state}/{id}.held.json.
struct HeldEdits {
  std::vector<HeldEdit> edits;

  bool operator==(const HeldEdits&) const = default;
};

constexpr auto json_declaration(json::tag<HeldEdits>) {
  using R = HeldEdits;
  return json::record<R>("HeldEdits", json::field<&R::edits>("edits", json::required));
}

// One project file as text. Written {content, path}, the order the platform
// receives in every `files` array.
struct AuthoredFile {
  std::string path;
  std::string content;

  bool operator==(const AuthoredFile&) const = default;
};

constexpr auto json_declaration(json::tag<AuthoredFile>) {
  using R = AuthoredFile;
  return json::record<R>("AuthoredFile",
      json::field<&R::content>("content", json::required),
      json::field<&R::path>("path", json::required));
}

enum class AuthoredFilesStatus : std::uint8_t { conflict, missing, blocked, accepted, pending, interrupted };
constexpr auto json_declaration(json::tag<AuthoredFilesStatus>) {
  return json::enumeration<AuthoredFilesStatus>("AuthoredFilesStatus", "conflict", "missing", "blocked", "accepted",
                                                "pending", "interrupted");
}

// Whether the project files are the ones the platform last accepted.
struct AuthoredFilesView {
  AuthoredFilesStatus state = AuthoredFilesStatus::pending;
  std::optional<AcceptedFiles> accepted;
  std::optional<std::uint64_t> serverRevision;
  std::optional<std::string> detail;
  std::optional<std::string> backupDir;
  std::string checkedAt;

  bool operator==(const AuthoredFilesView&) const = default;
};

constexpr auto json_declaration(json::tag<AuthoredFilesView>) {
  using R = AuthoredFilesView;
  return json::record<R>("AuthoredFilesView",
      json::field<&R::state>("state", json::required),
      json::field<&R::accepted>("accepted", json::optional),
      json::field<&R::serverRevision>("serverRevision", json::optional),
      json::field<&R::detail>("detail", json::optional),
      json::field<&R::backupDir>("backupDir", json::optional),
      json::field<&R::checkedAt>("checkedAt", json::required));
}

enum class ProjectFolderState : std::uint8_t { not_created, ready, missing };
constexpr auto json_declaration(json::tag<ProjectFolderState>) {
  return json::enumeration<ProjectFolderState>("ProjectFolderState", "not_created", "ready", "missing");
}

// The task's local record, where its project folder goes, and what was last
// accepted.
struct AuthoredLocalView {
  std::optional<EngLocalState> local;
  std::string plannedProjectDir;
  ProjectFolderState folderState = ProjectFolderState::not_created;
  std::optional<AcceptedFiles> lastAccepted;

  bool operator==(const AuthoredLocalView&) const = default;
};

constexpr auto json_declaration(json::tag<AuthoredLocalView>) {
  using R = AuthoredLocalView;
  return json::record<R>("AuthoredLocalView",
      json::field<&R::local>("local", json::optional),
      json::field<&R::plannedProjectDir>("plannedProjectDir", json::required),
      json::field<&R::folderState>("folderState", json::required),
      json::field<&R::lastAccepted>("lastAccepted", json::optional));
}

// ---- request bodies

struct AuthoredActionBody {
  std::string action;
  bool continueWithoutCheck = false;
};

constexpr auto json_declaration(json::tag<AuthoredActionBody>) {
  using R = AuthoredActionBody;
  return json::record<R>("AuthoredActionBody",
      json::field<&R::action>("action", json::required),
      json::field<&R::continueWithoutCheck>("continueWithoutCheck", json::required));
}

struct AuthoredFilesBody {
  std::uint64_t baseRevision = 0;
  std::vector<AuthoredFile> files;
};

constexpr auto json_declaration(json::tag<AuthoredFilesBody>) {
  using R = AuthoredFilesBody;
  return json::record<R>("AuthoredFilesBody",
      json::field<&R::baseRevision>("baseRevision", json::required),
      json::field<&R::files>("files", json::required));
}

struct AuthoredTeamBody {
  std::string body;
  std::string clientMsgId;
  std::string teammateId;
};

constexpr auto json_declaration(json::tag<AuthoredTeamBody>) {
  using R = AuthoredTeamBody;
  return json::record<R>("AuthoredTeamBody",
      json::field<&R::body>("body", json::required),
      json::field<&R::clientMsgId>("clientMsgId", json::required),
      json::field<&R::teammateId>("teammateId", json::required));
}

struct AuthoredTerminalBody {
  std::vector<AuthoredFile> files;
  std::string input;
};

constexpr auto json_declaration(json::tag<AuthoredTerminalBody>) {
  using R = AuthoredTerminalBody;
  return json::record<R>("AuthoredTerminalBody",
      json::field<&R::files>("files", json::required),
      json::field<&R::input>("input", json::required));
}

// The environment check sends `purpose` alone.
struct AuthoredTestsBody {
  std::optional<std::vector<AuthoredFile>> files;
  std::string purpose;
};

constexpr auto json_declaration(json::tag<AuthoredTestsBody>) {
  using R = AuthoredTestsBody;
  return json::record<R>("AuthoredTestsBody",
      json::field<&R::files>("files", json::optional | json::omit_absent),
      json::field<&R::purpose>("purpose", json::required));
}

}  // namespace varnex::records
