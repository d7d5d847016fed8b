// The platform's description of one engineering task, carried in the task
// view. Only `starterRoot` is used by the core (it names the project folder).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/json/json.hpp"

namespace varnex::records {

// Models a task description as a tree of value types with EngScenario at the root, and declares
// how that tree maps to JSON. The small records come first because EngScenario uses them as
// members. In EngScenario the lists are marked defaulted and stay empty when their keys are
// missing, while the single values and both command pairs are marked required. Nothing here checks
// paths, minute counts or whether ids are unique; values are held as they were sent.
struct EngResource {
  std::string path;
  std::string description;

  bool operator==(const EngResource&) const = default;
};

constexpr auto json_declaration(json::tag<EngResource>) {
  using R = EngResource;
  return json::record<R>("EngResource",
      json::field<&R::path>("path", json::required),
      json::field<&R::description>("description", json::required));
}

struct EngCommands {
  std::string windows;
  // GCC and Clang predefine unix as a macro in their GNU dialects on Linux, so this member name
  // needs a strict -std=c++ mode there, or the macro undefined before this header.
  std::string unix;

  bool operator==(const EngCommands&) const = default;
};

constexpr auto json_declaration(json::tag<EngCommands>) {
  using R = EngCommands;
  // Both keys are marked required, so the record has no separate state for a system without a
  // command; an empty string is the nearest it can express, and code that uses a command has to
  // expect one.
  return json::record<R>("EngCommands",
      json::field<&R::windows>("windows", json::required),
      json::field<&R::unix>("unix", json::required));
}

struct EngEnvironment {
  std::string label;
  std::string status;
  std::string note;

  bool operator==(const EngEnvironment&) const = default;
};

constexpr auto json_declaration(json::tag<EngEnvironment>) {
  using R = EngEnvironment;
  return json::record<R>("EngEnvironment",
      json::field<&R::label>("label", json::required),
      json::field<&R::status>("status", json::required),
      json::field<&R::note>("note", json::required));
}

struct EngTeammate {
  std::string id;
  std::string name;
  std::string title;
  // None means no value was given, which is distinct from an empty string; test for a value before
  // showing it.
  std::optional<std::string> askAbout;

  bool operator==(const EngTeammate&) const = default;
};

constexpr auto json_declaration(json::tag<EngTeammate>) {
  using R = EngTeammate;
  // Values of the array form go by position, so ["a","b","c"] fills id, name and title and leaves
  // askAbout as none. That works because askAbout is last; a field added after it would have to be
  // omittable too.
  return json::record<R>("EngTeammate",
      json::field<&R::id>("id", json::required),
      json::field<&R::name>("name", json::required),
      json::field<&R::title>("title", json::required),
      // A three-value array form leaves it out.
      json::field<&R::askAbout>("askAbout", json::defaulted));
}

struct EngHandoffPrompt {
  std::string field;
  std::string label;
  std::string help;

  bool operator==(const EngHandoffPrompt&) const = default;
};

constexpr auto json_declaration(json::tag<EngHandoffPrompt>) {
  using R = EngHandoffPrompt;
  return json::record<R>("EngHandoffPrompt",
      json::field<&R::field>("field", json::required),
      json::field<&R::label>("label", json::required),
      json::field<&R::help>("help", json::required));
}

struct EngScenario {
  std::string title;
  std::string summary;
  std::vector<std::string> candidateBrief;
  std::vector<std::string> initialRequirements;
  std::vector<EngResource> resources;
  EngCommands testCommands;
  EngCommands setupCommands;
  // The minute counts are unsigned 32-bit, so a difference that should be negative wraps: 30 - 45
  // gives 4294967281. Convert to a signed 64-bit type before subtracting.
  std::uint32_t updateAfterMinutes = 0;
  std::string kickoffFrom;
  std::vector<std::string> stack;
  std::uint32_t targetMinutes = 0;
  std::uint32_t submissionGraceMinutes = 0;
  std::vector<std::string> prerequisites;
  std::vector<EngEnvironment> supportedEnvironments;
  std::vector<std::string> aiPolicy;
  std::vector<std::string> packaging;
  std::vector<std::string> accommodations;
  std::vector<std::string> knownIssues;
  std::vector<EngTeammate> teammates;
  std::vector<EngHandoffPrompt> handoffPrompts;
  std::string starterRoot;

  bool operator==(const EngScenario&) const = default;
};

constexpr auto json_declaration(json::tag<EngScenario>) {
  using R = EngScenario;
  // Defaulted lists stand between required fields here. A missing key does no harm in the object
  // form, but in the array form dropping a middle value such as stack would move targetMinutes and
  // what follows into the wrong places. As starterRoot is last and required, this array cannot end
  // early, unlike the one of EngTeammate.
  return json::record<R>("EngScenario",
      json::field<&R::title>("title", json::required),
      json::field<&R::summary>("summary", json::required),
      json::field<&R::candidateBrief>("candidateBrief", json::defaulted),
      json::field<&R::initialRequirements>("initialRequirements", json::defaulted),
      json::field<&R::resources>("resources", json::defaulted),
      json::field<&R::testCommands>("testCommands", json::required),
      json::field<&R::setupCommands>("setupCommands", json::required),
      json::field<&R::updateAfterMinutes>("updateAfterMinutes", json::required),
      json::field<&R::kickoffFrom>("kickoffFrom", json::required),
      json::field<&R::stack>("stack", json::defaulted),
      json::field<&R::targetMinutes>("targetMinutes", json::required),
      json::field<&R::submissionGraceMinutes>("submissionGraceMinutes", json::required),
      json::field<&R::prerequisites>("prerequisites", json::defaulted),
      json::field<&R::supportedEnvironments>("supportedEnvironments", json::defaulted),
      json::field<&R::aiPolicy>("aiPolicy", json::defaulted),
      json::field<&R::packaging>("packaging", json::defaulted),
      json::field<&R::accommodations>("accommodations", json::defaulted),
      json::field<&R::knownIssues>("knownIssues", json::defaulted),
      json::field<&R::teammates>("teammates", json::defaulted),
      json::field<&R::handoffPrompts>("handoffPrompts", json::defaulted),
      json::field<&R::starterRoot>("starterRoot", json::required));
}

}  // namespace varnex::records
