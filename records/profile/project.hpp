// One project of the profile overview with the evidence records it nests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/json/json.hpp"

namespace varnex::records::profile {

// Describes one project as a tree of values: Project holds its contribution, status, findings,
// citations and revisions, and a Revision may in turn hold a ReportRef. The small records come
// first because std::optional needs complete types. Conversion follows the same tree, as each
// json_declaration lists its own keys and leaves nested values to theirs. The fields are all
// defaulted, so missing keys leave empty texts, empty lists, zero, false or no value, and code
// that uses a Project must expect these.
struct Statement {
  std::string text;
  std::string basis;
  // Travels beside basis and is not derived from it here, so changing one leaves the other as it
  // was.
  std::string basisLabel;

  bool operator==(const Statement&) const = default;
};

constexpr auto json_declaration(json::tag<Statement>) {
  using R = Statement;
  return json::record<R>("Statement",
      json::field<&R::text>("text", json::defaulted),
      json::field<&R::basis>("basis", json::defaulted),
      json::field<&R::basisLabel>("basisLabel", json::defaulted));
}

struct Tone {
  std::string label;
  std::string tone;

  bool operator==(const Tone&) const = default;
};

constexpr auto json_declaration(json::tag<Tone>) {
  using R = Tone;
  return json::record<R>("Tone",
      json::field<&R::label>("label", json::defaulted),
      json::field<&R::tone>("tone", json::defaulted));
}

struct TopFinding {
  std::string title;
  std::optional<std::string> findingId;
  std::string method;
  std::string methodLabel;

  bool operator==(const TopFinding&) const = default;
};

constexpr auto json_declaration(json::tag<TopFinding>) {
  using R = TopFinding;
  return json::record<R>("TopFinding",
      json::field<&R::title>("title", json::defaulted),
      json::field<&R::findingId>("findingId", json::defaulted),
      json::field<&R::method>("method", json::defaulted),
      json::field<&R::methodLabel>("methodLabel", json::defaulted));
}

struct Citation {
  std::string finding;
  std::string area;
  std::string path;
  // A missing key gives 0, the same as a sent 0. With startLine 40 and endLine left out the pair
  // is 40 and 0, and since both are unsigned, endLine - startLine wraps to 4294967256 instead of
  // going negative; compare the two before subtracting.
  std::uint32_t startLine = 0;
  std::uint32_t endLine = 0;
  std::optional<std::string> sourceUrl;

  bool operator==(const Citation&) const = default;
};

constexpr auto json_declaration(json::tag<Citation>) {
  using R = Citation;
  return json::record<R>("Citation",
      json::field<&R::finding>("finding", json::defaulted),
      json::field<&R::area>("area", json::defaulted),
      json::field<&R::path>("path", json::defaulted),
      json::field<&R::startLine>("startLine", json::defaulted),
      json::field<&R::endLine>("endLine", json::defaulted),
      json::field<&R::sourceUrl>("sourceUrl", json::defaulted));
}

struct ReportRef {
  std::string id;
  std::uint32_t version = 0;
  std::string createdAt;

  // The text of createdAt counts too, so two references with the same id and version but
  // differently written times are unequal.
  bool operator==(const ReportRef&) const = default;
};

constexpr auto json_declaration(json::tag<ReportRef>) {
  using R = ReportRef;
  return json::record<R>("ReportRef",
      json::field<&R::id>("id", json::defaulted),
      json::field<&R::version>("version", json::defaulted),
      json::field<&R::createdAt>("createdAt", json::defaulted));
}

struct Revision {
  std::string snapshotId;
  std::string commitSha;
  // Carried as its own key and not cut from commitSha here, so nothing guarantees that the two
  // match.
  std::string shortSha;
  std::optional<std::string> revisionRef;
  std::optional<std::string> analyzedAt;
  // Each revision has its own flag; nothing here limits a list to one current entry or ensures
  // that there is one.
  bool current = false;
  // Optional as a whole: no value means no report, whereas an empty JSON object would give a
  // ReportRef with empty texts and version 0.
  std::optional<ReportRef> latestReport;

  bool operator==(const Revision&) const = default;
};

constexpr auto json_declaration(json::tag<Revision>) {
  using R = Revision;
  return json::record<R>("Revision",
      json::field<&R::snapshotId>("snapshotId", json::defaulted),
      json::field<&R::commitSha>("commitSha", json::defaulted),
      json::field<&R::shortSha>("shortSha", json::defaulted),
      json::field<&R::revisionRef>("revisionRef", json::defaulted),
      json::field<&R::analyzedAt>("analyzedAt", json::defaulted),
      json::field<&R::current>("current", json::defaulted),
      json::field<&R::latestReport>("latestReport", json::defaulted));
}

struct Project {
  std::string key;
  std::optional<std::string> snapshotId;
  std::string title;
  std::optional<std::string> repository;
  std::optional<std::string> url;
  std::optional<std::string> language;
  std::vector<std::string> meta;
  // The three flags are independent, so a project can be pinned, a draft and private at once.
  // Missing keys read as false, which for privateProject means not private.
  bool pinned = false;
  bool draft = false;
  bool privateProject = false;
  std::string summary;
  std::optional<std::string> attribution;
  std::optional<std::string> relationship;
  std::optional<Statement> contribution;
  // A count of its own, not the size of top or citations: 12 here beside three entries in top is a
  // possible value, so do not use it as a bound when indexing those lists.
  std::uint32_t findings = 0;
  std::vector<TopFinding> top;
  std::vector<Citation> citations;
  std::optional<std::string> narrowedNote;
  std::vector<std::string> technologies;
  std::optional<Tone> status;
  // Neither revision nor revisions is filled from the other. The single one may be absent while
  // the list has entries, or may name a snapshot that the list lacks, so code that changes one has
  // to consider the other.
  std::optional<Revision> revision;
  std::vector<Revision> revisions;
  std::optional<ReportRef> latestReport;
  std::optional<std::string> reportPath;

  bool operator==(const Project&) const = default;
};

// Key texts are independent of member names. Renaming a member means changing its &R:: argument
// and leaves the JSON alone; changing the string makes data stored under the old key come out as
// the default, without an error, because the fields are defaulted.
constexpr auto json_declaration(json::tag<Project>) {
  using R = Project;
  return json::record<R>("Project",
      json::field<&R::key>("key", json::defaulted),
      json::field<&R::snapshotId>("snapshotId", json::defaulted),
      json::field<&R::title>("title", json::defaulted),
      json::field<&R::repository>("repository", json::defaulted),
      json::field<&R::url>("url", json::defaulted),
      json::field<&R::language>("language", json::defaulted),
      json::field<&R::meta>("meta", json::defaulted),
      json::field<&R::pinned>("pinned", json::defaulted),
      json::field<&R::draft>("draft", json::defaulted),
      json::field<&R::privateProject>("privateProject", json::defaulted),
      json::field<&R::summary>("summary", json::defaulted),
      json::field<&R::attribution>("attribution", json::defaulted),
      json::field<&R::relationship>("relationship", json::defaulted),
      json::field<&R::contribution>("contribution", json::defaulted),
      json::field<&R::findings>("findings", json::defaulted),
      json::field<&R::top>("top", json::defaulted),
      json::field<&R::citations>("citations", json::defaulted),
      json::field<&R::narrowedNote>("narrowedNote", json::defaulted),
      json::field<&R::technologies>("technologies", json::defaulted),
      json::field<&R::status>("status", json::defaulted),
      json::field<&R::revision>("revision", json::defaulted),
      json::field<&R::revisions>("revisions", json::defaulted),
      json::field<&R::latestReport>("latestReport", json::defaulted),
      json::field<&R::reportPath>("reportPath", json::defaulted));
}

}  // namespace varnex::records::profile
