// The task view: the platform's whole picture of one attempt, and the
// envelope it arrives in.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/task/drafts.hpp"
#include "records/task/messages.hpp"
#include "records/task/receipt.hpp"
#include "records/task/scenario.hpp"
#include "records/task/uploads.hpp"

#include "records/json/json.hpp"

namespace varnex::records {

// Status and window words are the platform's and are passed on unchecked.
struct EngAttemptState {
  std::string id;
  std::string status;
  // None means that no time was given for the step. The optional times are held as text and not
  // checked against status, so two spellings of one instant, such as 10:00Z and 10:00+00:00,
  // compare unequal.
  std::optional<std::string> consentedAt;
  std::optional<std::string> preflightPassedAt;
  std::optional<std::string> preflightRuntime;
  std::optional<std::string> startedAt;
  std::optional<std::string> dueAt;
  // Extension and allowance are kept as two separate numbers, and nothing here adds them. A sum of
  // two 32-bit values wraps past 4294967295, so widen to 64 bits before adding.
  std::uint32_t extensionMinutes = 0;
  std::uint32_t allowedMinutes = 0;
  std::optional<std::string> submittedAt;
  std::optional<std::string> updateReleasedAt;
  std::optional<std::string> updateAcknowledgedAt;
  std::string window;

  bool operator==(const EngAttemptState&) const = default;
};

constexpr auto json_declaration(json::tag<EngAttemptState>) {
  using R = EngAttemptState;
  // The two minute counts are marked required, so a missing one is not meant to pass as 0; the
  // optional keys cover the runtime text and the times.
  return json::record<R>("EngAttemptState",
      json::field<&R::id>("id", json::required),
      json::field<&R::status>("status", json::required),
      json::field<&R::consentedAt>("consentedAt", json::optional),
      json::field<&R::preflightPassedAt>("preflightPassedAt", json::optional),
      json::field<&R::preflightRuntime>("preflightRuntime", json::optional),
      json::field<&R::startedAt>("startedAt", json::optional),
      json::field<&R::dueAt>("dueAt", json::optional),
      json::field<&R::extensionMinutes>("extensionMinutes", json::required),
      json::field<&R::allowedMinutes>("allowedMinutes", json::required),
      json::field<&R::submittedAt>("submittedAt", json::optional),
      json::field<&R::updateReleasedAt>("updateReleasedAt", json::optional),
      json::field<&R::updateAcknowledgedAt>("updateAcknowledgedAt", json::optional),
      json::field<&R::window>("window", json::required));
}

struct EngRoleSnapshot {
  std::string title;
  std::string companyContext;
  std::string organizationName;

  bool operator==(const EngRoleSnapshot&) const = default;
};

constexpr auto json_declaration(json::tag<EngRoleSnapshot>) {
  using R = EngRoleSnapshot;
  // Just title is required: {"title":"x"} gives empty strings for the other two, so a missing
  // context or organisation looks the same as a blank one.
  return json::record<R>("EngRoleSnapshot",
      json::field<&R::title>("title", json::required),
      json::field<&R::companyContext>("companyContext", json::defaulted),
      json::field<&R::organizationName>("organizationName", json::defaulted));
}

// Gathers the records of the other task headers by value, so a view owns all its data and stays
// valid after the text it was read from is gone. Copying one copies its messages, drafts and
// uploads as well; pass it by reference where no copy is needed.
struct EngView {
  // Takes part in operator==, so two views that differ just in this time are unequal. To find out
  // whether the task itself changed, compare the other members.
  std::string serverNow;
  EngAttemptState attempt;
  EngRoleSnapshot role;
  EngScenario scenario;
  // Separate from attempt.updateReleasedAt, and nothing here makes the two agree; test this
  // optional itself before reading the text of the update.
  std::optional<EngUpdate> update;
  // Keeps the order in which the messages arrived; no sorting by seq takes place here, and
  // operator== treats the same messages in another order as different.
  std::vector<EngMessage> messages;
  // Keyed by draft field name; the page gets the keys in no fixed order.
  std::map<std::string, EngDraft> drafts;
  std::vector<EngUpload> uploads;
  std::optional<EngReceipt> receipt;

  bool operator==(const EngView&) const = default;
};

constexpr auto json_declaration(json::tag<EngView>) {
  using R = EngView;
  // Missing messages, drafts or uploads become empty collections, so readers can loop over them
  // without a test. A missing update or receipt stays none and does need one. The receipt is
  // marked optional here but defaulted in EngLocalState, where the array form may stop before it.
  return json::record<R>("EngView",
      json::field<&R::serverNow>("serverNow", json::required),
      json::field<&R::attempt>("attempt", json::required),
      json::field<&R::role>("role", json::required),
      json::field<&R::scenario>("scenario", json::required),
      json::field<&R::update>("update", json::optional),
      json::field<&R::messages>("messages", json::defaulted),
      json::field<&R::drafts>("drafts", json::defaulted),
      json::field<&R::uploads>("uploads", json::defaulted),
      json::field<&R::receipt>("receipt", json::optional));
}

// Matches the outer object {"view": {...}}. It adds no data of its own, so two envelopes are equal
// exactly when their views are.
struct ViewEnvelope {
  EngView view;

  bool operator==(const ViewEnvelope&) const = default;
};

constexpr auto json_declaration(json::tag<ViewEnvelope>) {
  using R = ViewEnvelope;
  return json::record<R>("ViewEnvelope",
      json::field<&R::view>("view", json::required));
}

}  // namespace varnex::records
