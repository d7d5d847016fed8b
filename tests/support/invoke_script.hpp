// Runs one of the suites' varnex-invoke scripts (tests/<folder>/<script>.sh
// over tests/support/invoke_world.sh) with the build folder, and expects its
// closing line. A tool missing from the test's PATH, or a keyring that
// cannot start, skips the test, or fails it under CI=true.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "os/find_executable.hpp"
#include "os/process/process.hpp"
#include "support/keyring_session.hpp"

namespace varnex::testing_support {

inline void expect_invoke_script(const std::string& script, std::initializer_list<const char*> extra_tools,
                                 const std::string& closing_line) {
  const char* own_path = std::getenv("PATH");
  const std::string path = own_path != nullptr ? own_path : "/usr/bin:/bin";
  // The keyring's own tools are the helper's to check.
  for (const char* tool : {"python3"}) {
    if (!os::find_executable_on_path(tool, path)) VARNEX_SKIP_UNLESS_CI(tool << " is not installed");
  }
  for (const char* tool : extra_tools) {
    if (!os::find_executable_on_path(tool, path)) VARNEX_SKIP_UNLESS_CI(tool << " is not installed");
  }
  os::ProcessSpec spec{.program = "/bin/sh",
                       .args = {std::string(VARNEX_SOURCE_DIR) + "/tests/" + script, VARNEX_BINARY_DIR},
                       .environment = os::Environment{{"PATH", path}},
                       .working_dir = std::nullopt};
  os::RunLimits limits;
  limits.timeout = std::chrono::seconds(120);
  auto ran = os::run_process(spec, limits);
  ASSERT_TRUE(ran) << error_message(ran.error());
  ASSERT_TRUE(ran->exit.has_value()) << "timed out\n" << ran->out.bytes << ran->err.bytes;
  if (ran->exit->code == kKeyringSessionUnavailable && ran->err.bytes.find("keyring session: ") != std::string::npos) {
    VARNEX_SKIP_UNLESS_CI(ran->err.bytes);
  }
  EXPECT_EQ(ran->exit->code, 0) << ran->out.bytes << ran->err.bytes;
  EXPECT_NE(ran->out.bytes.find(closing_line), std::string::npos) << ran->out.bytes << ran->err.bytes;
}

}  // namespace varnex::testing_support
