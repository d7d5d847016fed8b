// The small envelopes in which six engineering-task answers carry their
// substance; the commands take the inner values and drop the envelope.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/task/messages.hpp"
#include "records/task/receipt.hpp"
#include "records/task/uploads.hpp"
#include "records/report/report.hpp"

#include "records/json/json.hpp"

namespace varnex::records {

// Gives each wrapper struct a json_declaration overload, selected by json::tag of that struct,
// which ties its member pointers to JSON keys. The key strings are independent of the C++ names,
// so renaming a member leaves the JSON key alone, while editing the string changes it. The
// overloads have deduced return types, so each must be defined before code that calls it.
struct MessagesEnvelope {
  std::vector<EngMessage> messages;

  bool operator==(const MessagesEnvelope&) const = default;
};

constexpr auto json_declaration(json::tag<MessagesEnvelope>) {
  using R = MessagesEnvelope;
  return json::record<R>("MessagesEnvelope",
      json::field<&R::messages>("messages", json::required));
}

struct AckEnvelope {
  // Empty means no acknowledgement time was given, which stays distinct from an empty string.
  std::optional<std::string> acknowledgedAt;

  bool operator==(const AckEnvelope&) const = default;
};

constexpr auto json_declaration(json::tag<AckEnvelope>) {
  using R = AckEnvelope;
  return json::record<R>("AckEnvelope",
      json::field<&R::acknowledgedAt>("acknowledgedAt", json::optional));
}

// Holds two values side by side, both required, so code that unwraps it has to take the pair.
struct InitiateUpload {
  std::string uploadId;
  std::string signedUrl;

  bool operator==(const InitiateUpload&) const = default;
};

constexpr auto json_declaration(json::tag<InitiateUpload>) {
  using R = InitiateUpload;
  return json::record<R>("InitiateUpload",
      json::field<&R::uploadId>("uploadId", json::required),
      json::field<&R::signedUrl>("signedUrl", json::required));
}

struct FinalizeEnvelope {
  // Same type as UploadResult::upload, so the inner value fits there without conversion.
  EngUpload upload;

  bool operator==(const FinalizeEnvelope&) const = default;
};

constexpr auto json_declaration(json::tag<FinalizeEnvelope>) {
  using R = FinalizeEnvelope;
  return json::record<R>("FinalizeEnvelope",
      json::field<&R::upload>("upload", json::required));
}

struct ReceiptEnvelope {
  // Typed here, whereas FrozenSubmission::receipt holds raw JSON; one cannot be assigned straight
  // to the other.
  EngReceipt receipt;

  bool operator==(const ReceiptEnvelope&) const = default;
};

constexpr auto json_declaration(json::tag<ReceiptEnvelope>) {
  using R = ReceiptEnvelope;
  return json::record<R>("ReceiptEnvelope",
      json::field<&R::receipt>("receipt", json::required));
}

struct ReportEnvelope {
  // Declared optional, so an answer without a report is valid; test it before reading.
  std::optional<EngReport> report;

  bool operator==(const ReportEnvelope&) const = default;
};

constexpr auto json_declaration(json::tag<ReportEnvelope>) {
  using R = ReportEnvelope;
  return json::record<R>("ReportEnvelope",
      json::field<&R::report>("report", json::optional));
}

}  // namespace varnex::records
