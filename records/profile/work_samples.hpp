// Assessed work on the profile: work samples tied to engineering tasks and
// the hiring evaluations the candidate submitted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/json/json.hpp"

namespace varnex::records::profile {

// Holds two kinds of assessed work as plain values with their JSON keys. WorkSample is used
// directly as a list element, while Evaluation entries are wrapped in Evaluations, which puts two
// counts beside the list. Each json_declaration covers its own keys, so converting Evaluations
// relies on the one for Evaluation. Texts such as status and tone are not checked against a set of
// known words, so code that branches on them needs a case for the rest.
struct WorkSample {
  std::string id;
  std::string attemptId;
  std::string title;
  std::string summary;
  std::vector<std::string> checks;
  // Separate from checks, and nothing here keeps an entry from standing in both lists. An empty
  // list and a missing key look the same.
  std::vector<std::string> unresolved;
  std::optional<std::string> releasedAt;
  std::string status;
  std::string tone;
  std::string reportPath;

  bool operator==(const WorkSample&) const = default;
};

constexpr auto json_declaration(json::tag<WorkSample>) {
  using R = WorkSample;
  return json::record<R>("WorkSample",
      json::field<&R::id>("id", json::defaulted),
      json::field<&R::attemptId>("attemptId", json::defaulted),
      json::field<&R::title>("title", json::defaulted),
      json::field<&R::summary>("summary", json::defaulted),
      json::field<&R::checks>("checks", json::defaulted),
      json::field<&R::unresolved>("unresolved", json::defaulted),
      json::field<&R::releasedAt>("releasedAt", json::defaulted),
      json::field<&R::status>("status", json::defaulted),
      json::field<&R::tone>("tone", json::defaulted),
      json::field<&R::reportPath>("reportPath", json::defaulted));
}

struct Evaluation {
  std::string id;
  std::string title;
  std::string organization;
  std::string kind;
  std::string status;
  std::string tone;
  // Not derived from status or completedAt, so it can be false on an evaluation that has a
  // completion time. A missing key reads as not released.
  bool released = false;
  std::optional<std::string> completedAt;
  std::optional<std::string> receipt;

  bool operator==(const Evaluation&) const = default;
};

constexpr auto json_declaration(json::tag<Evaluation>) {
  using R = Evaluation;
  return json::record<R>("Evaluation",
      json::field<&R::id>("id", json::defaulted),
      json::field<&R::title>("title", json::defaulted),
      json::field<&R::organization>("organization", json::defaulted),
      json::field<&R::kind>("kind", json::defaulted),
      json::field<&R::status>("status", json::defaulted),
      json::field<&R::tone>("tone", json::defaulted),
      json::field<&R::released>("released", json::defaulted),
      json::field<&R::completedAt>("completedAt", json::defaulted),
      json::field<&R::receipt>("receipt", json::defaulted));
}

// The counts are the platform's and are not derived from the items.
struct Evaluations {
  // Three items, two of them with released set, can stand beside released 5 and unreleased 1. Code
  // that needs figures for the listed items has to count them itself.
  std::vector<Evaluation> items;
  std::uint32_t released = 0;
  std::uint32_t unreleased = 0;

  bool operator==(const Evaluations&) const = default;
};

constexpr auto json_declaration(json::tag<Evaluations>) {
  using R = Evaluations;
  return json::record<R>("Evaluations",
      json::field<&R::items>("items", json::defaulted),
      json::field<&R::released>("released", json::defaulted),
      json::field<&R::unreleased>("unreleased", json::defaulted));
}

}  // namespace varnex::records::profile
