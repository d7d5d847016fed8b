// The report the platform releases on a submitted engineering task, with
// its assessment, checks, advice, versions and the candidate's responses.
// Every word and time stamp in it is the platform's and passes unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/report/citation.hpp"

#include "records/json/json.hpp"

namespace varnex::records {

// The level travels with the rationale for it: all three texts are required below. Being plain
// strings, they take whatever words the platform uses, and an empty one still counts as present.
struct EngReportDimension {
  std::string label;
  std::string level;
  std::string rationale;

  // Memberwise and exact, so a difference in letter case alone makes two dimensions unequal.
  // EngReport's comparison reaches this one through its vector, so a member added here joins both.
  bool operator==(const EngReportDimension&) const = default;
};

// The tag parameter carries nothing but the type. Because EngReportDimension is its template
// argument, argument-dependent lookup finds this overload from an unqualified call in another
// namespace, so it has to stay in the struct's own namespace.
constexpr auto json_declaration(json::tag<EngReportDimension>) {
  using R = EngReportDimension;
  // The member pointer and the key are independent: renaming a member leaves the JSON key as it
  // is, and a new member stays out of the JSON until it gets an entry here.
  return json::record<R>("EngReportDimension",
      json::field<&R::label>("label", json::required),
      json::field<&R::level>("level", json::required),
      json::field<&R::rationale>("rationale", json::required));
}

struct EngReportCriterion {
  std::string id;
  std::string label;
  std::string requirement;
  // state and stateKey are two separate required strings. The struct does not derive one from the
  // other, so code that builds a criterion sets both.
  std::string state;
  std::string stateKey;
  // None and an empty string are different values here and compare unequal, so test for presence
  // before showing it.
  std::optional<std::string> observed;
  std::string rationale;
  std::string notCovered;

  bool operator==(const EngReportCriterion&) const = default;
};

constexpr auto json_declaration(json::tag<EngReportCriterion>) {
  using R = EngReportCriterion;
  // requirement and notCovered are defaulted while the other plain texts are required. A criterion
  // without them reads with empty strings, so an empty text there does not tell a missing key from
  // an empty value.
  return json::record<R>("EngReportCriterion",
      json::field<&R::id>("id", json::required),
      json::field<&R::label>("label", json::required),
      json::field<&R::requirement>("requirement", json::defaulted),
      json::field<&R::state>("state", json::required),
      json::field<&R::stateKey>("stateKey", json::required),
      json::field<&R::observed>("observed", json::optional),
      json::field<&R::rationale>("rationale", json::required),
      json::field<&R::notCovered>("notCovered", json::defaulted));
}

struct EngReportFinding {
  std::string id;
  // Plain text that the struct does not tie to an entry of EngReport::dimensions, so a lookup has
  // to allow for no match.
  std::string dimension;
  std::string kind;
  std::string basis;
  std::string statement;
  // May be empty, since the key is defaulted. Order counts in the comparison: the same citations
  // in another order make the finding unequal.
  std::vector<EngCitation> citations;

  bool operator==(const EngReportFinding&) const = default;
};

constexpr auto json_declaration(json::tag<EngReportFinding>) {
  using R = EngReportFinding;
  return json::record<R>("EngReportFinding",
      json::field<&R::id>("id", json::required),
      json::field<&R::dimension>("dimension", json::required),
      json::field<&R::kind>("kind", json::required),
      json::field<&R::basis>("basis", json::required),
      json::field<&R::statement>("statement", json::required),
      json::field<&R::citations>("citations", json::defaulted));
}

// Public checks are listed singly with id and title, whereas EngHiddenChecks gives the hidden ones
// as counts alone.
struct EngPublicCheck {
  std::string id;
  std::string title;
  std::string outcome;

  bool operator==(const EngPublicCheck&) const = default;
};

constexpr auto json_declaration(json::tag<EngPublicCheck>) {
  using R = EngPublicCheck;
  return json::record<R>("EngPublicCheck",
      json::field<&R::id>("id", json::required),
      json::field<&R::title>("title", json::required),
      json::field<&R::outcome>("outcome", json::required));
}

// Holds no ids or titles, so a report can say 7 of 9 without naming a hidden check. The type
// itself sets no relation between the counts, and total may be 0, so test it before dividing.
struct EngHiddenChecks {
  std::uint32_t passed = 0;
  std::uint32_t total = 0;

  bool operator==(const EngHiddenChecks&) const = default;
};

constexpr auto json_declaration(json::tag<EngHiddenChecks>) {
  using R = EngHiddenChecks;
  // Both counts are required once the object is there. Its absence is expressed by the optional in
  // EngReport, which keeps "0 of 0" apart from "no hidden checks given".
  return json::record<R>("EngHiddenChecks",
      json::field<&R::passed>("passed", json::required),
      json::field<&R::total>("total", json::required));
}

struct EngImprovement {
  // Matched to a criterion by text alone; the struct holds no link to EngReport::criteria, so a
  // lookup may find nothing.
  std::string criterionId;
  std::string label;
  std::string observation;
  std::string whyItMatters;
  std::string nextStep;
  std::optional<std::string> recheck;
  std::string limit;

  bool operator==(const EngImprovement&) const = default;
};

constexpr auto json_declaration(json::tag<EngImprovement>) {
  using R = EngImprovement;
  // recheck is the one field here that may be none. The other texts, limit included, must come
  // with the advice.
  return json::record<R>("EngImprovement",
      json::field<&R::criterionId>("criterionId", json::required),
      json::field<&R::label>("label", json::required),
      json::field<&R::observation>("observation", json::required),
      json::field<&R::whyItMatters>("whyItMatters", json::required),
      json::field<&R::nextStep>("nextStep", json::required),
      json::field<&R::recheck>("recheck", json::optional),
      json::field<&R::limit>("limit", json::required));
}

struct EngReportVersion {
  std::uint32_t version = 0;
  std::optional<std::string> releasedAt;
  std::optional<std::string> changeReason;
  // The flag sits on the entry itself, so the type allows a list with no current version or with
  // several. A search for the current one has to handle both.
  bool current = false;

  bool operator==(const EngReportVersion&) const = default;
};

constexpr auto json_declaration(json::tag<EngReportVersion>) {
  using R = EngReportVersion;
  return json::record<R>("EngReportVersion",
      json::field<&R::version>("version", json::required),
      json::field<&R::releasedAt>("releasedAt", json::optional),
      json::field<&R::changeReason>("changeReason", json::optional),
      json::field<&R::current>("current", json::required));
}

struct EngReportResponse {
  std::string id;
  // Kept per response, so a response inside a version 3 report can still carry 2. Compare it with
  // EngReport::version before treating the response as one to the report in hand.
  std::uint32_t reportVersion = 0;
  std::string targetKind;
  std::string targetId;
  std::string kind;
  std::string body;
  std::string status;
  // resolution and resolvedAt are independent optionals: one can be set while the other is none,
  // so test the one that is used.
  std::optional<std::string> resolution;
  std::string createdAt;
  std::optional<std::string> resolvedAt;

  bool operator==(const EngReportResponse&) const = default;
};

constexpr auto json_declaration(json::tag<EngReportResponse>) {
  using R = EngReportResponse;
  return json::record<R>("EngReportResponse",
      json::field<&R::id>("id", json::required),
      json::field<&R::reportVersion>("reportVersion", json::required),
      json::field<&R::targetKind>("targetKind", json::required),
      json::field<&R::targetId>("targetId", json::required),
      json::field<&R::kind>("kind", json::required),
      json::field<&R::body>("body", json::required),
      json::field<&R::status>("status", json::required),
      json::field<&R::resolution>("resolution", json::optional),
      json::field<&R::createdAt>("createdAt", json::required),
      json::field<&R::resolvedAt>("resolvedAt", json::optional));
}

struct EngReport {
  std::uint32_t version = 0;
  std::optional<std::string> releasedAt;
  std::string rubricVersion;
  std::optional<std::string> changeReason;
  std::string summary;
  std::vector<EngReportDimension> dimensions;
  std::vector<EngReportCriterion> criteria;
  std::vector<std::string> strengths;
  std::vector<std::string> gaps;
  std::vector<std::string> limitations;
  std::vector<EngReportFinding> findings;
  std::vector<EngPublicCheck> publicChecks;
  // None means that the report gives no hidden result, which differs from a present object with
  // two zeros.
  std::optional<EngHiddenChecks> hiddenChecks;
  std::vector<std::string> notAssessed;
  std::vector<EngImprovement> improvements;
  std::vector<EngReportVersion> versions;
  std::vector<EngReportResponse> responses;

  bool operator==(const EngReport&) const = default;
};

constexpr auto json_declaration(json::tag<EngReport>) {
  using R = EngReport;
  // version, rubricVersion and summary are the required keys. The lists are defaulted, so a report
  // without "gaps" reads with an empty vector, the same value as one that sends [].
  return json::record<R>("EngReport",
      json::field<&R::version>("version", json::required),
      json::field<&R::releasedAt>("releasedAt", json::optional),
      json::field<&R::rubricVersion>("rubricVersion", json::required),
      json::field<&R::changeReason>("changeReason", json::optional),
      json::field<&R::summary>("summary", json::required),
      json::field<&R::dimensions>("dimensions", json::defaulted),
      json::field<&R::criteria>("criteria", json::defaulted),
      json::field<&R::strengths>("strengths", json::defaulted),
      json::field<&R::gaps>("gaps", json::defaulted),
      json::field<&R::limitations>("limitations", json::defaulted),
      json::field<&R::findings>("findings", json::defaulted),
      json::field<&R::publicChecks>("publicChecks", json::defaulted),
      json::field<&R::hiddenChecks>("hiddenChecks", json::optional),
      json::field<&R::notAssessed>("notAssessed", json::defaulted),
      json::field<&R::improvements>("improvements", json::defaulted),
      json::field<&R::versions>("versions", json::defaulted),
      json::field<&R::responses>("responses", json::defaulted));
}

}  // namespace varnex::records
