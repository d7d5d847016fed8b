// The task list answer, its entries, and the answers to redeeming a code
// and accepting an invitation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/json/json.hpp"

namespace varnex::records {

// Holds the answers a candidate gets before a task is opened: the list of attempts and
// invitations, and the results of redeeming a code or accepting an invitation. EngTaskList gathers
// the two summary types, while the two outcome types stand alone and lead back to an attempt
// through attemptId. Initial values matter in the list types, because a key marked defaulted
// leaves the member as initialised when it is missing. Times and status words stay plain text and
// are not interpreted.
struct EngAttemptSummary {
  std::string id;
  // An entry without this key stays "standard". A kind that is sent replaces it unchecked, so
  // readers must cope with words they do not know.
  std::string kind = "standard";
  std::string status;
  std::string roleTitle;
  std::string organizationName;
  std::uint32_t allowedMinutes = 0;
  // The three optional times are independent: the record does not check them against status or
  // against each other, so a submittedAt without a startedAt can be represented.
  std::optional<std::string> startedAt;
  std::optional<std::string> dueAt;
  std::optional<std::string> submittedAt;
  std::string createdAt;
  bool reportReleased = false;

  bool operator==(const EngAttemptSummary&) const = default;
};

constexpr auto json_declaration(json::tag<EngAttemptSummary>) {
  using R = EngAttemptSummary;
  // Two kinds of absence meet here. A missing organizationName becomes an empty string and cannot
  // be told from a blank one, while a missing startedAt, dueAt or submittedAt stays none. A
  // missing reportReleased reads as false.
  return json::record<R>("EngAttemptSummary",
      json::field<&R::id>("id", json::required),
      json::field<&R::kind>("kind", json::defaulted),
      json::field<&R::status>("status", json::required),
      json::field<&R::roleTitle>("roleTitle", json::required),
      json::field<&R::organizationName>("organizationName", json::defaulted),
      json::field<&R::allowedMinutes>("allowedMinutes", json::required),
      json::field<&R::startedAt>("startedAt", json::optional),
      json::field<&R::dueAt>("dueAt", json::optional),
      json::field<&R::submittedAt>("submittedAt", json::optional),
      json::field<&R::createdAt>("createdAt", json::required),
      json::field<&R::reportReleased>("reportReleased", json::defaulted));
}

struct EngInvitationSummary {
  std::string id;
  std::string roleTitle;
  std::string organizationName;
  std::uint32_t allowedMinutes = 0;
  std::string expiresAt;

  bool operator==(const EngInvitationSummary&) const = default;
};

constexpr auto json_declaration(json::tag<EngInvitationSummary>) {
  using R = EngInvitationSummary;
  return json::record<R>("EngInvitationSummary",
      json::field<&R::id>("id", json::required),
      json::field<&R::roleTitle>("roleTitle", json::required),
      json::field<&R::organizationName>("organizationName", json::defaulted),
      json::field<&R::allowedMinutes>("allowedMinutes", json::required),
      json::field<&R::expiresAt>("expiresAt", json::required));
}

struct EngTaskList {
  std::vector<EngAttemptSummary> attempts;
  std::vector<EngInvitationSummary> invitations;
  // An answer that does not say counts as verified.
  bool inboxVerified = true;

  bool operator==(const EngTaskList&) const = default;
};

constexpr auto json_declaration(json::tag<EngTaskList>) {
  using R = EngTaskList;
  // With all three keys defaulted, the answer {} gives two empty lists and inboxVerified true. An
  // explicit false is kept, so the initial value of the member decides just the silent case.
  return json::record<R>("EngTaskList",
      json::field<&R::attempts>("attempts", json::defaulted),
      json::field<&R::invitations>("invitations", json::defaulted),
      json::field<&R::inboxVerified>("inboxVerified", json::defaulted));
}

struct EngRedeemOutcome {
  std::string attemptId;
  std::string invitationId;
  // Unlike the kind of EngAttemptSummary, this one has no "standard" to fall back on; its key is
  // marked required below.
  std::string kind;
  bool alreadyRedeemed = false;

  bool operator==(const EngRedeemOutcome&) const = default;
};

constexpr auto json_declaration(json::tag<EngRedeemOutcome>) {
  using R = EngRedeemOutcome;
  return json::record<R>("EngRedeemOutcome",
      json::field<&R::attemptId>("attemptId", json::required),
      json::field<&R::invitationId>("invitationId", json::required),
      json::field<&R::kind>("kind", json::required),
      json::field<&R::alreadyRedeemed>("alreadyRedeemed", json::required));
}

// Wraps a single string because the answer is an object such as {"attemptId":"a1"} and not a bare
// string.
struct AcceptResponse {
  std::string attemptId;

  bool operator==(const AcceptResponse&) const = default;
};

constexpr auto json_declaration(json::tag<AcceptResponse>) {
  using R = AcceptResponse;
  return json::record<R>("AcceptResponse",
      json::field<&R::attemptId>("attemptId", json::required));
}

}  // namespace varnex::records
