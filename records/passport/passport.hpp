// What the Passport commands answer beyond the platform's own JSON: the
// outcome of a Passport write, a refused repository request, the summary of
// the Passport export and the state of the GitHub App connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/json/json.hpp"

namespace varnex::records::passport {

// Accepted: ok, status, body. Refused by the platform (a 4xx other than
// 401): ok false, status, error, current. The members of the other form are
// left out; a present member may hold null.
struct PassportWriteOutcome {
  bool ok = false;
  std::int64_t status = 0;
  std::optional<nlohmann::json> body;
  std::optional<nlohmann::json> error;
  std::optional<nlohmann::json> current;

  bool operator==(const PassportWriteOutcome&) const = default;
};
constexpr auto json_declaration(json::tag<PassportWriteOutcome>) {
  using R = PassportWriteOutcome;
  return json::record<R>("PassportWriteOutcome",
      json::field<&R::ok>("ok", json::required),
      json::field<&R::status>("status", json::required),
      json::field<&R::body>("body", json::optional | json::omit_absent),
      json::field<&R::error>("error", json::optional | json::omit_absent),
      json::field<&R::current>("current", json::optional | json::omit_absent));
}

// A repository request the platform (or its preview) turned down.
struct RepositoryRefusal {
  std::string error;

  bool operator==(const RepositoryRefusal&) const = default;
};
constexpr auto json_declaration(json::tag<RepositoryRefusal>) {
  using R = RepositoryRefusal;
  return json::record<R>("RepositoryRefusal", json::field<&R::error>("error", json::required));
}

struct PassportProject {
  std::string repository = "unknown";
  std::optional<std::string> url;
  std::optional<std::string> primaryLanguage;
  std::string status = "unknown";
  std::optional<std::string> contributionStatement;
  std::uint64_t evidenceCount = 0;

  bool operator==(const PassportProject&) const = default;
};
constexpr auto json_declaration(json::tag<PassportProject>) {
  using R = PassportProject;
  return json::record<R>("PassportProject",
      json::field<&R::repository>("repository", json::required),
      json::field<&R::url>("url", json::optional),
      json::field<&R::primaryLanguage>("primaryLanguage", json::optional),
      json::field<&R::status>("status", json::required),
      json::field<&R::contributionStatement>("contributionStatement", json::optional),
      json::field<&R::evidenceCount>("evidenceCount", json::required));
}

// The Passport screen's condensed view of the export.
struct PassportSummary {
  std::string displayName;
  std::string headline;
  std::optional<std::string> githubLogin;
  std::vector<PassportProject> projects;
  std::vector<std::string> capabilities;
  std::vector<std::string> roleSuggestions;

  bool operator==(const PassportSummary&) const = default;
};
constexpr auto json_declaration(json::tag<PassportSummary>) {
  using R = PassportSummary;
  return json::record<R>("PassportSummary",
      json::field<&R::displayName>("displayName", json::required),
      json::field<&R::headline>("headline", json::required),
      json::field<&R::githubLogin>("githubLogin", json::optional),
      json::field<&R::projects>("projects", json::required),
      json::field<&R::capabilities>("capabilities", json::required),
      json::field<&R::roleSuggestions>("roleSuggestions", json::required));
}

// "connected", "disconnected", "not_available", "not_configured" or
// "unavailable", with the sentence for the page.
struct GithubConnectionStatus {
  std::string kind;
  std::string message;
  bool connected = false;
  std::optional<std::string> accountLogin;
  std::optional<std::uint32_t> repositoriesConnected;

  bool operator==(const GithubConnectionStatus&) const = default;
};
constexpr auto json_declaration(json::tag<GithubConnectionStatus>) {
  using R = GithubConnectionStatus;
  return json::record<R>("GithubConnectionStatus",
      json::field<&R::kind>("kind", json::required),
      json::field<&R::message>("message", json::required),
      json::field<&R::connected>("connected", json::required),
      json::field<&R::accountLogin>("accountLogin", json::optional),
      json::field<&R::repositoriesConnected>("repositoriesConnected", json::optional));
}

}  // namespace varnex::records::passport
