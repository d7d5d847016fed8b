// What the capture commands answer: the captured sessions with their send
// state and coverage, and the link state of the companion tool. Written in
// declared order, absent values as null; the two count maps in byte order.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/capture/local_session.hpp"
#include "records/json/json.hpp"

namespace varnex::records::capture {

// Defines the answer records of the capture commands and their JSON declarations. A session list
// holds summaries, and a summary holds its coverage plus the adapter and consent records borrowed
// from local_session.hpp. The link state is a separate, flat answer. Nothing here computes or
// checks a value, so agreement between related fields is up to the code that fills them.
struct CaptureCoverage {
  std::string source;  // "manifest_file" or "local_estimate"
  std::optional<std::string> coverageStatus;
  // std::map gives the byte order: upper-case letters sort before lower-case ones, so "Zeta" comes
  // before "alpha".
  std::map<std::string, std::uint32_t> countsByCategory;
  // Absent and 0 are different answers: absent is written as null, and operator== treats an empty
  // optional as unequal to one holding 0.
  std::optional<std::uint32_t> unsupportedEventsCount;
  std::vector<std::string> missingEventSignals;
  std::vector<std::string> blindSpots;

  bool operator==(const CaptureCoverage&) const = default;
};
constexpr auto json_declaration(json::tag<CaptureCoverage>) {
  using R = CaptureCoverage;
  return json::record<R>("CaptureCoverage",
      json::field<&R::source>("source", json::required),
      json::field<&R::coverageStatus>("coverageStatus", json::optional),
      json::field<&R::countsByCategory>("countsByCategory", json::required),
      json::field<&R::unsupportedEventsCount>("unsupportedEventsCount", json::optional),
      json::field<&R::missingEventSignals>("missingEventSignals", json::required),
      json::field<&R::blindSpots>("blindSpots", json::required));
}

struct CaptureSessionSummary {
  std::string clientSessionId;
  std::optional<std::string> serverSessionId;
  std::string status;
  std::string label;
  std::string rootDisplay;
  std::string startedAt;
  std::optional<std::string> stoppedAt;
  // These types also describe session.json, so renaming a key in them changes both what is read
  // from the tool's file and what is answered here.
  std::vector<CaptureAdapterView> adapters;
  CaptureConsentView consent;
  std::uint32_t eventsInOutbox = 0;
  std::uint32_t eventsSentTotal = 0;
  std::map<std::string, std::uint32_t> droppedOnClient;
  // Independent of eventsInOutbox and uploadStatus as far as the type goes; whoever fills the
  // summary must keep the three consistent.
  bool pendingUpload = false;
  std::string uploadStatus;
  bool serverStopped = false;
  CaptureCoverage coverage;

  bool operator==(const CaptureSessionSummary&) const = default;
};
constexpr auto json_declaration(json::tag<CaptureSessionSummary>) {
  using R = CaptureSessionSummary;
  // The list repeats the members by hand. A member added to the struct but left out here would
  // still count in operator== yet be missing from the JSON.
  return json::record<R>("CaptureSessionSummary",
      json::field<&R::clientSessionId>("clientSessionId", json::required),
      json::field<&R::serverSessionId>("serverSessionId", json::optional),
      json::field<&R::status>("status", json::required),
      json::field<&R::label>("label", json::required),
      json::field<&R::rootDisplay>("rootDisplay", json::required),
      json::field<&R::startedAt>("startedAt", json::required),
      json::field<&R::stoppedAt>("stoppedAt", json::optional),
      json::field<&R::adapters>("adapters", json::required),
      json::field<&R::consent>("consent", json::required),
      json::field<&R::eventsInOutbox>("eventsInOutbox", json::required),
      json::field<&R::eventsSentTotal>("eventsSentTotal", json::required),
      json::field<&R::droppedOnClient>("droppedOnClient", json::required),
      json::field<&R::pendingUpload>("pendingUpload", json::required),
      json::field<&R::uploadStatus>("uploadStatus", json::required),
      json::field<&R::serverStopped>("serverStopped", json::required),
      json::field<&R::coverage>("coverage", json::required));
}

struct CaptureSessionList {
  std::optional<std::string> cliStateRoot;  // shown only when the state folder is a folder
  // The type does not enforce this order, so the vector must be sorted before it is stored.
  // Equality is order-sensitive too: the same sessions in another order compare unequal.
  std::vector<CaptureSessionSummary> sessions;  // newest first
  std::string disclosureNote;

  bool operator==(const CaptureSessionList&) const = default;
};
constexpr auto json_declaration(json::tag<CaptureSessionList>) {
  using R = CaptureSessionList;
  return json::record<R>("CaptureSessionList",
      json::field<&R::cliStateRoot>("cliStateRoot", json::optional),
      json::field<&R::sessions>("sessions", json::required),
      json::field<&R::disclosureNote>("disclosureNote", json::required));
}

struct CliLinkStateView {
  std::optional<std::string> cliStateRoot;
  bool captureFolderPresent = false;
  // Starts at 0, so a zero does not tell by itself whether the capture folder exists;
  // captureFolderPresent carries that.
  std::uint32_t sessionCount = 0;
  std::string note;

  bool operator==(const CliLinkStateView&) const = default;
};
constexpr auto json_declaration(json::tag<CliLinkStateView>) {
  using R = CliLinkStateView;
  return json::record<R>("CliLinkStateView",
      json::field<&R::cliStateRoot>("cliStateRoot", json::optional),
      json::field<&R::captureFolderPresent>("captureFolderPresent", json::required),
      json::field<&R::sessionCount>("sessionCount", json::required),
      json::field<&R::note>("note", json::required));
}

}  // namespace varnex::records::capture
