// The profile's counts, strengths and capabilities with their examples.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/json/json.hpp"

namespace varnex::records::profile {

// Holds a profile's figures and the capabilities behind them as plain records, each followed by
// the declaration that the JSON code uses to read and write it. Capability nests a list of
// CapabilityExample, whose own declaration handles the elements. All fields are defaulted, so an
// empty object reads as zeros, empty texts and empty lists. Equality compares member by member and
// picks up a new member by itself, but the declaration has to be extended by hand.
struct Stats {
  std::uint32_t projects = 0;
  std::uint32_t findings = 0;
  std::vector<std::string> languages;
  std::uint32_t evaluations = 0;

  bool operator==(const Stats&) const = default;
};

constexpr auto json_declaration(json::tag<Stats>) {
  using R = Stats;
  // Defaulted covers a missing member, not a null one: {} gives findings 0, while {"findings":
  // null} fails because the field is not optional.
  return json::record<R>("Stats",
      json::field<&R::projects>("projects", json::defaulted),
      json::field<&R::findings>("findings", json::defaulted),
      json::field<&R::languages>("languages", json::defaulted),
      json::field<&R::evaluations>("evaluations", json::defaulted));
}

struct Strength {
  std::string label;
  std::uint32_t findings = 0;

  bool operator==(const Strength&) const = default;
};

constexpr auto json_declaration(json::tag<Strength>) {
  using R = Strength;
  // The order here counts when the record comes as an array: ["Testing", 3] sets the label and
  // then findings, and ["Testing"] leaves findings at 0.
  return json::record<R>("Strength",
      json::field<&R::label>("label", json::defaulted),
      json::field<&R::findings>("findings", json::defaulted));
}

struct CapabilityExample {
  std::string title;
  std::string project;
  std::optional<std::string> snapshotId;
  std::optional<std::string> findingId;
  std::string method;
  std::string methodLabel;

  bool operator==(const CapabilityExample&) const = default;
};

constexpr auto json_declaration(json::tag<CapabilityExample>) {
  using R = CapabilityExample;
  // The two ids are optional as well as defaulted, so null is accepted for them and they are
  // written as null when absent.
  return json::record<R>("CapabilityExample",
      json::field<&R::title>("title", json::defaulted),
      json::field<&R::project>("project", json::defaulted),
      json::field<&R::snapshotId>("snapshotId", json::defaulted),
      json::field<&R::findingId>("findingId", json::defaulted),
      json::field<&R::method>("method", json::defaulted),
      json::field<&R::methodLabel>("methodLabel", json::defaulted));
}

struct Capability {
  std::string id;
  std::string label;
  std::string basis;
  std::string coverage;
  std::string coverageLabel;
  // Zero is what remains when the member is missing, so a reader of the record cannot tell an
  // absent count from a real 0.
  std::uint32_t linked = 0;
  std::uint32_t projectOnly = 0;
  std::vector<std::string> contradictedIn;
  std::vector<CapabilityExample> examples;
  std::optional<std::string> followUp;

  bool operator==(const Capability&) const = default;
};

constexpr auto json_declaration(json::tag<Capability>) {
  using R = Capability;
  return json::record<R>("Capability",
      json::field<&R::id>("id", json::defaulted),
      json::field<&R::label>("label", json::defaulted),
      json::field<&R::basis>("basis", json::defaulted),
      json::field<&R::coverage>("coverage", json::defaulted),
      json::field<&R::coverageLabel>("coverageLabel", json::defaulted),
      json::field<&R::linked>("linked", json::defaulted),
      json::field<&R::projectOnly>("projectOnly", json::defaulted),
      json::field<&R::contradictedIn>("contradictedIn", json::defaulted),
      json::field<&R::examples>("examples", json::defaulted),
      json::field<&R::followUp>("followUp", json::defaulted));
}

}  // namespace varnex::records::profile
