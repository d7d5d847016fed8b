// The result of one test run of a simulation workspace, local or on the
// platform's runner, and the body of a platform run request. The result's
// keys are snake_case like the workspace's own files.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/json/json.hpp"
#include "records/sim/sim_records.hpp"

namespace varnex::records {

struct TestRunResult {
  std::string mode;    // "local" or "remote"
  std::string status;  // local: "completed", "timeout" or "output_limit"
  std::optional<std::int64_t> exit_code;
  std::optional<std::uint32_t> passed;
  std::optional<std::uint32_t> failed;
  // Wide enough for the sum of four 32-bit counts.
  std::optional<std::uint64_t> total;
  std::uint64_t duration_ms = 0;
  std::string stdout_text;
  std::string stderr_text;
  bool truncated = false;
  std::optional<std::string> status_reason;
  std::optional<std::string> run_id;
  std::optional<std::string> snapshot_hash;
  std::optional<std::string> workspace_fingerprint;
  std::optional<std::string> suite_version;
  std::vector<sim::RemoteTestCase> tests;
  std::optional<std::uint32_t> errors;
  std::vector<std::string> restored_trusted;
  std::vector<sim::RemoteIgnored> ignored;
};

constexpr auto json_declaration(json::tag<TestRunResult>) {
  using R = TestRunResult;
  return json::record<R>("TestRunResult",
      json::field<&R::mode>("mode", json::required),
      json::field<&R::status>("status", json::required),
      json::field<&R::exit_code>("exit_code", json::optional),
      json::field<&R::passed>("passed", json::optional),
      json::field<&R::failed>("failed", json::optional),
      json::field<&R::total>("total", json::optional),
      json::field<&R::duration_ms>("duration_ms", json::required),
      json::field<&R::stdout_text>("stdout", json::required),
      json::field<&R::stderr_text>("stderr", json::required),
      json::field<&R::truncated>("truncated", json::required),
      json::field<&R::status_reason>("status_reason", json::optional),
      json::field<&R::run_id>("run_id", json::optional),
      json::field<&R::snapshot_hash>("snapshot_hash", json::optional),
      json::field<&R::workspace_fingerprint>("workspace_fingerprint", json::optional),
      json::field<&R::suite_version>("suite_version", json::optional),
      json::field<&R::tests>("tests", json::required),
      json::field<&R::errors>("errors", json::optional),
      json::field<&R::restored_trusted>("restored_trusted", json::required),
      json::field<&R::ignored>("ignored", json::required));
}

// POST ".../runs": a fresh run id and every workspace file by path.
struct RemoteRunBody {
  std::string clientRunId;
  std::map<std::string, std::string> files;
};

constexpr auto json_declaration(json::tag<RemoteRunBody>) {
  using R = RemoteRunBody;
  return json::record<R>("RemoteRunBody",
      json::field<&R::clientRunId>("clientRunId", json::required),
      json::field<&R::files>("files", json::required));
}

}  // namespace varnex::records
