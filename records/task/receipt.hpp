// The platform's receipt of a submitted engineering task; also kept whole
// inside the per-task local record.
#pragma once

#include <cstdint>
#include <string>

#include "records/json/json.hpp"

namespace varnex::records {

// Holds one submission receipt as a value whose sole behaviour is member-by-member comparison, and
// declares its eight JSON keys, all marked required.
struct EngReceipt {
  std::string attemptId;
  std::string submissionId;
  std::string archiveSha256;
  std::uint64_t archiveBytes = 0;
  std::string submittedAt;
  bool late = false;
  std::string processing;
  bool alreadySubmitted = false;

  // alreadySubmitted takes part in the comparison, so two receipts with the same submissionId are
  // unequal when one says false and the other true. To ask whether they name the same submission,
  // compare submissionId alone.
  bool operator==(const EngReceipt&) const = default;
};

constexpr auto json_declaration(json::tag<EngReceipt>) {
  using R = EngReceipt;
  return json::record<R>("EngReceipt",
      json::field<&R::attemptId>("attemptId", json::required),
      json::field<&R::submissionId>("submissionId", json::required),
      json::field<&R::archiveSha256>("archiveSha256", json::required),
      json::field<&R::archiveBytes>("archiveBytes", json::required),
      json::field<&R::submittedAt>("submittedAt", json::required),
      json::field<&R::late>("late", json::required),
      json::field<&R::processing>("processing", json::required),
      json::field<&R::alreadySubmitted>("alreadySubmitted", json::required));
}

}  // namespace varnex::records
