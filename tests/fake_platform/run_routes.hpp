// The platform's test runner and health address for suites that play the
// platform: the paths, and whole, valid run answers a test changes where its
// case needs.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace varnex::fake {

inline constexpr std::string_view kHealthPath = "/api/health";

// "/api/sim/sessions/{id}/runs".
std::string runs_path(std::string_view session_id = "s-1");

// A finished run: status "passed", every optional member present, a summary
// of 3 passed, 1 failed, 2 errors and 4 skipped.
nlohmann::json remote_run_json();

// The answer of POST ".../runs": {"runId", "status", "reused", "run"}.
nlohmann::json remote_run_reply_json(const nlohmann::json& run, std::string_view run_id = "r-1");

}  // namespace varnex::fake
