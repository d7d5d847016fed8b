/*
 * Builds the runner's path and its answers, parsing or composing a new JSON value at each call, so
 * a test can change its own without touching another's.
 */
#include "fake_platform/run_routes.hpp"

namespace varnex::fake {

std::string runs_path(std::string_view session_id) { return "/api/sim/sessions/" + std::string(session_id) + "/runs"; }

nlohmann::json remote_run_json() {
  return nlohmann::json::parse(R"({
    "status": "passed",
    "statusReason": "all suites ran",
    "candidateSnapshotHash": "c0ffee",
    "suiteVersion": "suite-7",
    "environmentVersion": "env-2",
    "tests": [{"id": "t1", "origin": "provided", "outcome": "passed", "message": null},
              {"id": "t2", "origin": "hidden", "outcome": "failed", "message": "expected 2"}],
    "summary": {"passed": 3, "failed": 1, "errors": 2, "skipped": 4},
    "restoredTrusted": ["tests/test_app.py"],
    "ignored": [{"path": "conftest.py", "reason": "trusted file"}],
    "output": "4 failed, 3 passed",
    "outputTruncated": true
  })");
}

nlohmann::json remote_run_reply_json(const nlohmann::json& run, std::string_view run_id) {
  // The outer "completed" tells of the request and is independent of the run's own "status", which
  // comes in unchanged through `run`.
  return {{"runId", std::string(run_id)}, {"status", "completed"}, {"reused", false}, {"run", run}};
}

}  // namespace varnex::fake
