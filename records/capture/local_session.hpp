// The companion tool's records of one captured session: session.json and
// sync.json in the session's folder. The tool writes them; the client only
// reads them, straight from the file's bytes (repeated keys fail, every field
// is needed in the array form, numbers are u32 without fraction or exponent).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/json/json.hpp"

namespace varnex::records::capture {

struct CaptureConsentView {
  bool projectFiles = false;
  bool aiContent = false;

  bool operator==(const CaptureConsentView&) const = default;
};
constexpr auto json_declaration(json::tag<CaptureConsentView>) {
  using R = CaptureConsentView;
  return json::record<R>("CaptureConsentView",
      json::field<&R::projectFiles>("projectFiles", json::required),
      json::field<&R::aiContent>("aiContent", json::required));
}

struct CaptureAdapterView {
  std::string adapter;  // "cursor", "claude-code", "codex-app-server", or the tool's own
  std::string adapterVersion;
  std::optional<std::string> toolVersion;

  bool operator==(const CaptureAdapterView&) const = default;
};
constexpr auto json_declaration(json::tag<CaptureAdapterView>) {
  using R = CaptureAdapterView;
  return json::record<R>("CaptureAdapterView",
      json::field<&R::adapter>("adapter", json::required),
      json::field<&R::adapterVersion>("adapterVersion", json::required),
      json::field<&R::toolVersion>("toolVersion", json::optional));
}

// session.json. Only version 1 is listed; the times are the tool's text.
struct LocalSession {
  std::uint32_t version = 0;
  std::string clientSessionId;  // also the session folder's name
  std::optional<std::string> serverSessionId;
  std::string root;  // the recorded project folder, as the tool wrote it
  std::string label;
  CaptureConsentView consent;
  std::string status;  // "stopped" is the only value the client reads a meaning into
  std::string startedAt;
  std::optional<std::string> stoppedAt;
  bool serverStopped = false;
  std::vector<CaptureAdapterView> adapters;

  bool operator==(const LocalSession&) const = default;
};
constexpr auto json_declaration(json::tag<LocalSession>) {
  using R = LocalSession;
  return json::record<R>("LocalSession",
      json::field<&R::version>("version", json::required),
      json::field<&R::clientSessionId>("clientSessionId", json::required),
      json::field<&R::serverSessionId>("serverSessionId", json::optional),
      json::field<&R::root>("root", json::required),
      json::field<&R::label>("label", json::required),
      json::field<&R::consent>("consent", json::required),
      json::field<&R::status>("status", json::required),
      json::field<&R::startedAt>("startedAt", json::required),
      json::field<&R::stoppedAt>("stoppedAt", json::optional),
      json::field<&R::serverStopped>("serverStopped", json::required),
      json::field<&R::adapters>("adapters", json::required));
}

// sync.json, the tool's record of sending the session's events. Fields the
// client does not show are still read with their types.
struct SyncRecord {
  std::optional<std::string> lastAttemptAt{};
  std::optional<std::string> lastSuccessAt{};
  std::optional<std::string> lastError{};
  std::optional<std::uint32_t> sent{};
  std::optional<std::uint32_t> duplicates{};
  std::optional<std::uint32_t> rejected{};

  bool operator==(const SyncRecord&) const = default;
};
constexpr auto json_declaration(json::tag<SyncRecord>) {
  using R = SyncRecord;
  return json::record<R>("SyncRecord",
      json::field<&R::lastAttemptAt>("lastAttemptAt", json::optional),
      json::field<&R::lastSuccessAt>("lastSuccessAt", json::optional),
      json::field<&R::lastError>("lastError", json::optional),
      json::field<&R::sent>("sent", json::optional),
      json::field<&R::duplicates>("duplicates", json::optional),
      json::field<&R::rejected>("rejected", json::optional));
}

}  // namespace varnex::records::capture
