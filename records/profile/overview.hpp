// The profile overview document from which the Passport's overview screen
// is drawn, and the short profile record of the profile form.
#pragma once

#include <string>
#include <vector>

#include "records/profile/capabilities.hpp"
#include "records/profile/identity.hpp"
#include "records/profile/project.hpp"
#include "records/profile/work_samples.hpp"

#include "records/json/json.hpp"

namespace varnex::records::profile {

// Gathers the parts of the profile into one value, ProfileOverview, that is converted as a whole.
// Its json_declaration names the top-level keys only; each nested type brings its own declaration,
// found through json::tag. Activity is the one nested part declared here, the others come from the
// included headers. The keys are all defaulted, so an empty JSON object gives an overview whose
// own texts and lists are empty.
struct Activity {
  std::string id;
  std::string kind;
  std::string title;
  std::string detail;
  std::string provenance;
  // Kept as text and not parsed here, so equality goes by spelling: two spellings of the same
  // moment compare as different.
  std::string occurredAt;

  bool operator==(const Activity&) const = default;
};

constexpr auto json_declaration(json::tag<Activity>) {
  using R = Activity;
  return json::record<R>("Activity",
      json::field<&R::id>("id", json::defaulted),
      json::field<&R::kind>("kind", json::defaulted),
      json::field<&R::title>("title", json::defaulted),
      json::field<&R::detail>("detail", json::defaulted),
      json::field<&R::provenance>("provenance", json::defaulted),
      json::field<&R::occurredAt>("occurredAt", json::defaulted));
}

struct ProfileOverview {
  // Nothing here checks this text; a missing schema is an empty string and not an error.
  std::string schema;
  // The nested records are held by value, so their headers must be included, as a forward
  // declaration is not enough, and copying an overview copies the whole tree.
  Identity identity;
  Visibility visibility;
  Stats stats;
  std::string technologyNote;
  std::vector<Strength> strengths;
  std::vector<Capability> capabilities;
  std::vector<Project> projects;
  std::vector<WorkSample> workSamples;
  Evaluations evaluations;
  std::vector<Activity> activity;

  bool operator==(const ProfileOverview&) const = default;
};

constexpr auto json_declaration(json::tag<ProfileOverview>) {
  using R = ProfileOverview;
  return json::record<R>("ProfileOverview",
      json::field<&R::schema>("schema", json::defaulted),
      json::field<&R::identity>("identity", json::defaulted),
      json::field<&R::visibility>("visibility", json::defaulted),
      json::field<&R::stats>("stats", json::defaulted),
      json::field<&R::technologyNote>("technologyNote", json::defaulted),
      json::field<&R::strengths>("strengths", json::defaulted),
      json::field<&R::capabilities>("capabilities", json::defaulted),
      json::field<&R::projects>("projects", json::defaulted),
      json::field<&R::workSamples>("workSamples", json::defaulted),
      json::field<&R::evaluations>("evaluations", json::defaulted),
      json::field<&R::activity>("activity", json::defaulted));
}

}  // namespace varnex::records::profile
