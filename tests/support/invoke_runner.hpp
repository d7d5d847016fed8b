// Runs the varnex-invoke program over a script of JSON lines, as a scripted
// end-to-end check would, and sorts what it printed.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "os/process/process.hpp"

namespace varnex::testing_support {

struct InvokeOutput {
  std::map<int, nlohmann::json> replies;  // by the call's line number
  std::vector<nlohmann::json> others;     // events and addresses it would open
};

// The program reads `script` with exactly `environment`; a run that does not
// exit with 0, or prints a line that is not JSON, fails the test.
inline InvokeOutput run_varnex_invoke(const std::filesystem::path& script, os::Environment environment) {
  os::ProcessSpec spec;
  spec.program = "/bin/sh";
  spec.args = {"-c", "exec \"$1\" < \"$2\"", "sh", VARNEX_BINARY_DIR "/varnex-invoke", script.string()};
  spec.environment = std::move(environment);
  os::RunLimits limits;
  limits.timeout = std::chrono::seconds(60);
  auto outcome = os::run_process(spec, limits);
  EXPECT_TRUE(outcome && outcome->exit && outcome->exit->code == 0) << (outcome ? outcome->err.bytes : "");
  InvokeOutput output;
  std::istringstream out(outcome ? outcome->out.bytes : "");
  for (std::string line; std::getline(out, line);) {
    auto parsed = nlohmann::json::parse(line, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << line;
    if (parsed.contains("n")) {
      output.replies[parsed["n"].get<int>()] = parsed;
    } else {
      output.others.push_back(parsed);
    }
  }
  return output;
}

}  // namespace varnex::testing_support
