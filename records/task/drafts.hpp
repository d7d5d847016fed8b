// Draft records: the local draft journal of a task and the platform's
// answers to a draft save.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "records/json/json.hpp"

namespace varnex::records {

// The platform's saved copy of one draft field.
struct EngDraft {
  std::string body;
  std::uint64_t revision = 0;

  bool operator==(const EngDraft&) const = default;
};

constexpr auto json_declaration(json::tag<EngDraft>) {
  using R = EngDraft;
  return json::record<R>("EngDraft",
      json::field<&R::body>("body", json::required),
      json::field<&R::revision>("revision", json::required));
}

// One draft field as last stored on this computer.
struct LocalDraft {
  std::string body;
  std::uint64_t baseRevision = 0;
  std::string savedAt;
  bool accepted = false;

  bool operator==(const LocalDraft&) const = default;
};

constexpr auto json_declaration(json::tag<LocalDraft>) {
  using R = LocalDraft;
  return json::record<R>("LocalDraft",
      json::field<&R::body>("body", json::required),
      json::field<&R::baseRevision>("baseRevision", json::required),
      json::field<&R::savedAt>("savedAt", json::required),
      json::field<&R::accepted>("accepted", json::defaulted));
}

// Ordered by byte comparison of the names, which is also the written order.
struct DraftJournal {
  std::map<std::string, LocalDraft> fields;

  bool operator==(const DraftJournal&) const = default;
};

constexpr auto json_declaration(json::tag<DraftJournal>) {
  using R = DraftJournal;
  return json::record<R>("DraftJournal",
      json::field<&R::fields>("fields", json::defaulted));
}

struct DraftOk {
  std::uint64_t revision = 0;

  bool operator==(const DraftOk&) const = default;
};

constexpr auto json_declaration(json::tag<DraftOk>) {
  using R = DraftOk;
  return json::record<R>("DraftOk",
      json::field<&R::revision>("revision", json::required));
}

struct DraftConflict {
  EngDraft current;

  bool operator==(const DraftConflict&) const = default;
};

constexpr auto json_declaration(json::tag<DraftConflict>) {
  using R = DraftConflict;
  return json::record<R>("DraftConflict",
      json::field<&R::current>("current", json::required));
}

}  // namespace varnex::records
