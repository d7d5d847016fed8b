// The engineering-task command shapes that are not platform records: the
// request bodies the client sends, and the results the page receives beside
// the records themselves. Bodies keep their members in byte order of the keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "records/task/local_state.hpp"
#include "records/task/uploads.hpp"
#include "records/task/view.hpp"

#include "records/json/json.hpp"

namespace varnex::records {

// What opening a task (and each setup step) returns: the platform's view,
// this computer's record of the task, and where its project folder goes.
struct AttemptView {
  EngView view;
  std::optional<EngLocalState> local;
  std::string plannedProjectDir;
  std::string os;

  bool operator==(const AttemptView&) const = default;
};

constexpr auto json_declaration(json::tag<AttemptView>) {
  using R = AttemptView;
  return json::record<R>("AttemptView",
      json::field<&R::view>("view", json::required),
      json::field<&R::local>("local", json::optional),
      json::field<&R::plannedProjectDir>("plannedProjectDir", json::required),
      json::field<&R::os>("os", json::required));
}

// The platform accepted a draft under a new revision.
struct DraftSaved {
  std::uint64_t revision = 0;

  bool operator==(const DraftSaved&) const = default;
};

constexpr auto json_declaration(json::tag<DraftSaved>) {
  using R = DraftSaved;
  return json::record<R>("DraftSaved",
      json::field<&R::revision>("revision", json::required));
}

// The platform refused a draft and holds this one instead.
struct DraftConflicted {
  std::string body;
  std::uint64_t revision = 0;

  bool operator==(const DraftConflicted&) const = default;
};

constexpr auto json_declaration(json::tag<DraftConflicted>) {
  using R = DraftConflicted;
  return json::record<R>("DraftConflicted",
      json::field<&R::body>("body", json::required),
      json::field<&R::revision>("revision", json::required));
}

struct DraftSaveResult : std::variant<DraftSaved, DraftConflicted> {
  using variant::variant;
};

constexpr auto json_declaration(json::tag<DraftSaveResult>) {
  return json::tagged_union<DraftSaveResult>("DraftSaveResult", "kind",
      json::alternative<DraftSaved>("saved"),
      json::alternative<DraftConflicted>("conflict"));
}

// The body of a redeem request and of a setup code: one trimmed code.
struct CodeBody {
  std::string code;

  bool operator==(const CodeBody&) const = default;
};

constexpr auto json_declaration(json::tag<CodeBody>) {
  using R = CodeBody;
  return json::record<R>("CodeBody",
      json::field<&R::code>("code", json::required));
}

struct AcceptInvitationBody {
  std::string invitationId;

  bool operator==(const AcceptInvitationBody&) const = default;
};

constexpr auto json_declaration(json::tag<AcceptInvitationBody>) {
  using R = AcceptInvitationBody;
  return json::record<R>("AcceptInvitationBody",
      json::field<&R::invitationId>("invitationId", json::required));
}

// The body of the steps that carry nothing but the task id in their path.
struct EmptyBody {
  bool operator==(const EmptyBody&) const = default;
};

constexpr auto json_declaration(json::tag<EmptyBody>) {
  return json::record<EmptyBody>("EmptyBody");
}

struct TeamMessageBody {
  std::string body;
  std::string clientMsgId;

  bool operator==(const TeamMessageBody&) const = default;
};

constexpr auto json_declaration(json::tag<TeamMessageBody>) {
  using R = TeamMessageBody;
  return json::record<R>("TeamMessageBody",
      json::field<&R::body>("body", json::required),
      json::field<&R::clientMsgId>("clientMsgId", json::required));
}

struct DraftSaveBody {
  std::uint64_t baseRevision = 0;
  std::string body;
  std::string field;

  bool operator==(const DraftSaveBody&) const = default;
};

constexpr auto json_declaration(json::tag<DraftSaveBody>) {
  using R = DraftSaveBody;
  return json::record<R>("DraftSaveBody",
      json::field<&R::baseRevision>("baseRevision", json::required),
      json::field<&R::body>("body", json::required),
      json::field<&R::field>("field", json::required));
}

// The body of an upload slot request: the archive's length and file name.
struct UploadSlotBody {
  std::uint64_t byteSize = 0;
  std::string fileName;

  bool operator==(const UploadSlotBody&) const = default;
};

constexpr auto json_declaration(json::tag<UploadSlotBody>) {
  using R = UploadSlotBody;
  return json::record<R>("UploadSlotBody",
      json::field<&R::byteSize>("byteSize", json::required),
      json::field<&R::fileName>("fileName", json::required));
}

// What a package upload returns: the platform's check of the upload and
// what this computer sent.
struct UploadResult {
  EngUpload upload;
  std::string localSha256;
  std::uint64_t localBytes = 0;
  std::uint64_t fileCount = 0;
  bool matchesLocal = false;

  bool operator==(const UploadResult&) const = default;
};

constexpr auto json_declaration(json::tag<UploadResult>) {
  using R = UploadResult;
  return json::record<R>("UploadResult",
      json::field<&R::upload>("upload", json::required),
      json::field<&R::localSha256>("localSha256", json::required),
      json::field<&R::localBytes>("localBytes", json::required),
      json::field<&R::fileCount>("fileCount", json::required),
      json::field<&R::matchesLocal>("matchesLocal", json::required));
}

// The payload of "eng-upload-progress": "packaging", "uploading" or
// "validating".
struct UploadProgress {
  std::string attempt_id;
  std::string phase;

  bool operator==(const UploadProgress&) const = default;
};

constexpr auto json_declaration(json::tag<UploadProgress>) {
  using R = UploadProgress;
  return json::record<R>("UploadProgress",
      json::field<&R::attempt_id>("attempt_id", json::required),
      json::field<&R::phase>("phase", json::required));
}

}  // namespace varnex::records
