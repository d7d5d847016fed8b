// A frozen hand-in of an authored task: the intent record kept beside its
// archive in the task's submission folder, the body that sends it, and the
// short entry the page lists for every task that has one.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/enums.hpp"
#include "records/json/json.hpp"

namespace varnex::records {

struct FrozenFile {
  std::string path;  // relative to the archive's top folder
  std::uint64_t bytes = 0;
  std::string sha256;

  bool operator==(const FrozenFile&) const = default;
};

constexpr auto json_declaration(json::tag<FrozenFile>) {
  using R = FrozenFile;
  return json::record<R>("FrozenFile",
      json::field<&R::path>("path", json::required),
      json::field<&R::bytes>("bytes", json::required),
      json::field<&R::sha256>("sha256", json::required));
}

struct FrozenSubmission {
  std::string clientSubmissionId;
  std::string attemptId;
  std::string frozenAt;
  std::string archiveSha256;
  std::uint64_t archiveBytes = 0;
  std::string root;
  std::vector<FrozenFile> files;
  std::map<std::string, std::string> handoff;  // written in byte order of the keys
  std::string aiUse;
  FreezeState state = FreezeState::frozen;
  std::uint32_t sendAttempts = 0;
  std::optional<std::string> lastAttemptAt{};
  std::optional<std::string> lastError{};
  std::optional<nlohmann::json> receipt{};  // kept whole, as the platform sent it
  std::optional<bool> receiptMatches{};

  bool operator==(const FrozenSubmission&) const = default;
};

constexpr auto json_declaration(json::tag<FrozenSubmission>) {
  using R = FrozenSubmission;
  return json::record<R>("FrozenSubmission",
      json::field<&R::clientSubmissionId>("clientSubmissionId", json::required),
      json::field<&R::attemptId>("attemptId", json::required),
      json::field<&R::frozenAt>("frozenAt", json::required),
      json::field<&R::archiveSha256>("archiveSha256", json::required),
      json::field<&R::archiveBytes>("archiveBytes", json::required),
      json::field<&R::root>("root", json::required),
      json::field<&R::files>("files", json::required),
      json::field<&R::handoff>("handoff", json::required),
      json::field<&R::aiUse>("aiUse", json::required),
      json::field<&R::state>("state", json::required),
      // A record written before its first send attempt may end here.
      json::field<&R::sendAttempts>("sendAttempts", json::defaulted),
      json::field<&R::lastAttemptAt>("lastAttemptAt", json::defaulted),
      json::field<&R::lastError>("lastError", json::defaulted),
      json::field<&R::receipt>("receipt", json::defaulted),
      json::field<&R::receiptMatches>("receiptMatches", json::defaulted));
}

// ---- the editor seal's answer: sealed with the record as the send left
// it, or the paths that differ from the review (nothing frozen or sent)

enum class SealStatus : std::uint8_t { sealed, changed };
constexpr auto json_declaration(json::tag<SealStatus>) {
  return json::enumeration<SealStatus>("SealStatus", "sealed", "changed");
}

struct EditorSealResult {
  SealStatus status = SealStatus::sealed;
  std::optional<FrozenSubmission> submission{};
  std::optional<std::vector<std::string>> changed{};

  bool operator==(const EditorSealResult&) const = default;
};

// Declared with its first name, which failure texts show.
constexpr auto json_declaration(json::tag<EditorSealResult>) {
  using R = EditorSealResult;
  return json::record<R>("SimSealResult",
      json::field<&R::status>("status", json::required),
      json::field<&R::submission>("submission", json::optional | json::omit_absent),
      json::field<&R::changed>("changed", json::optional | json::omit_absent));
}

// ---- the body of a send; keys declared in byte order, as they go out

struct ClientArchive {
  std::uint64_t bytes = 0;
  std::string sha256;
};

constexpr auto json_declaration(json::tag<ClientArchive>) {
  using R = ClientArchive;
  return json::record<R>("ClientArchive",
      json::field<&R::bytes>("bytes", json::required),
      json::field<&R::sha256>("sha256", json::required));
}

struct ClientFile {
  std::uint64_t bytes = 0;
  std::string path;
  std::string sha256;
};

constexpr auto json_declaration(json::tag<ClientFile>) {
  using R = ClientFile;
  return json::record<R>("ClientFile",
      json::field<&R::bytes>("bytes", json::required),
      json::field<&R::path>("path", json::required),
      json::field<&R::sha256>("sha256", json::required));
}

struct SubmitFile {
  std::string content;
  std::string path;
};

constexpr auto json_declaration(json::tag<SubmitFile>) {
  using R = SubmitFile;
  return json::record<R>("SubmitFile",
      json::field<&R::content>("content", json::required),
      json::field<&R::path>("path", json::required));
}

struct SubmitBody {
  std::string ai_use;
  ClientArchive client_archive;
  std::vector<ClientFile> client_files;
  std::string client_submission_id;
  std::vector<SubmitFile> files;
  std::map<std::string, std::string> handoff;
};

constexpr auto json_declaration(json::tag<SubmitBody>) {
  using R = SubmitBody;
  return json::record<R>("SubmitBody",
      json::field<&R::ai_use>("ai_use", json::required),
      json::field<&R::client_archive>("client_archive", json::required),
      json::field<&R::client_files>("client_files", json::required),
      json::field<&R::client_submission_id>("client_submission_id", json::required),
      json::field<&R::files>("files", json::required),
      json::field<&R::handoff>("handoff", json::required));
}

// ---- one element of the local receipts list

struct LocalReceiptEntry {
  std::string attemptId;
  std::string clientSubmissionId;
  std::optional<std::string> submissionId{};
  std::string archiveSha256;
  std::optional<std::string> submittedAt{};
  FreezeState state = FreezeState::frozen;
  std::optional<bool> receiptMatches{};

  bool operator==(const LocalReceiptEntry&) const = default;
};

constexpr auto json_declaration(json::tag<LocalReceiptEntry>) {
  using R = LocalReceiptEntry;
  return json::record<R>("LocalReceiptEntry",
      json::field<&R::attemptId>("attemptId", json::required),
      json::field<&R::clientSubmissionId>("clientSubmissionId", json::required),
      json::field<&R::submissionId>("submissionId", json::optional),
      json::field<&R::archiveSha256>("archiveSha256", json::required),
      json::field<&R::submittedAt>("submittedAt", json::optional),
      json::field<&R::state>("state", json::required),
      json::field<&R::receiptMatches>("receiptMatches", json::optional));
}

}  // namespace varnex::records
