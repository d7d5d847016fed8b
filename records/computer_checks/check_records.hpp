// What the computer checks answer: the findings of the engineering
// environment check, the editors that can be started, and the sample
// workspace's readiness and test run. The sample results keep their keys in
// alphabetical order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/json/json.hpp"

namespace varnex::records {

// Defines the answers of the computer checks as plain records with JSON declarations. An
// environment report collects single checks, whose status is an enumeration written as text, and
// adds one overall verdict. The editor and sample records stand alone and share no state with the
// report.
enum class CheckStatus : std::uint8_t { pass, warn, fail };
constexpr auto json_declaration(json::tag<CheckStatus>) {
  // Texts are matched to enumerators by position, since the values are not named here: warn is 1
  // and takes the second text. Reordering one list without the other would swap meanings silently.
  return json::enumeration<CheckStatus>("CheckStatus", "pass", "warn", "fail");
}

struct EnvironmentCheck {
  std::string id;
  std::string label;
  // An entry whose status is not set counts as passed, so a check that fails has to set it
  // explicitly.
  CheckStatus status = CheckStatus::pass;
  std::string detail;
  std::optional<std::string> fix;  // none when there is nothing to do

  bool operator==(const EnvironmentCheck&) const = default;
};

constexpr auto json_declaration(json::tag<EnvironmentCheck>) {
  using R = EnvironmentCheck;
  return json::record<R>("EnvironmentCheck",
      json::field<&R::id>("id", json::required),
      json::field<&R::label>("label", json::required),
      json::field<&R::status>("status", json::required),
      json::field<&R::detail>("detail", json::required),
      json::field<&R::fix>("fix", json::optional));
}

struct EnvironmentCheckReport {
  std::string checkedAt;
  std::vector<EnvironmentCheck> checks;
  // Stored, not derived from checks, so it must be set once the checks are known. A warn does not
  // clear it. The false default keeps an unfilled report from claiming readiness.
  bool ready = false;  // no check failed
};

constexpr auto json_declaration(json::tag<EnvironmentCheckReport>) {
  using R = EnvironmentCheckReport;
  return json::record<R>("EnvironmentCheckReport",
      json::field<&R::checkedAt>("checkedAt", json::required),
      json::field<&R::checks>("checks", json::required),
      json::field<&R::ready>("ready", json::required));
}

struct EditorAvailability {
  bool vscode = false;
  bool cursor = false;
};

constexpr auto json_declaration(json::tag<EditorAvailability>) {
  using R = EditorAvailability;
  return json::record<R>("EditorAvailability",
      json::field<&R::vscode>("vscode", json::required),
      json::field<&R::cursor>("cursor", json::required));
}

struct SampleReadiness {
  bool runtime = false;
  bool storage = false;
  std::optional<std::string> version;
};

constexpr auto json_declaration(json::tag<SampleReadiness>) {
  using R = SampleReadiness;
  return json::record<R>("SampleReadiness",
      json::field<&R::runtime>("runtime", json::required),
      json::field<&R::storage>("storage", json::required),
      json::field<&R::version>("version", json::optional));
}

struct SampleRunResult {
  std::uint64_t duration_ms = 0;
  std::int64_t exit_code = 0;
  // The suffix avoids the standard macros stderr and stdout from <cstdio>; the declaration below
  // still uses the bare names as keys.
  std::string stderr_text;
  std::string stdout_text;
};

constexpr auto json_declaration(json::tag<SampleRunResult>) {
  using R = SampleRunResult;
  return json::record<R>("SampleRunResult",
      json::field<&R::duration_ms>("duration_ms", json::required),
      json::field<&R::exit_code>("exit_code", json::required),
      json::field<&R::stderr_text>("stderr", json::required),
      json::field<&R::stdout_text>("stdout", json::required));
}

}  // namespace varnex::records
