// Runs one of the suites' varnex-invoke scripts (tests/<folder>/<script>.sh
// over tests/support/invoke_world.sh) with the build folder, skipping when
// a tool it needs is missing, and expects its closing line.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <string>

#include "os/find_executable.hpp"
#include "os/process/process.hpp"

namespace varnex::testing_support {

inline void expect_invoke_script(const std::string& script, std::initializer_list<const char*> extra_tools,
                                 const std::string& closing_line) {
  const std::string path = "/usr/bin:/bin";
  for (const char* tool : {"dbus-run-session", "gnome-keyring-daemon", "secret-tool", "python3"}) {
    if (!os::find_executable_on_path(tool, path)) GTEST_SKIP() << tool << " is not installed";
  }
  for (const char* tool : extra_tools) {
    if (!os::find_executable_on_path(tool, path)) GTEST_SKIP() << tool << " is not installed";
  }
  os::ProcessSpec spec{.program = "/bin/sh",
                       .args = {std::string(VARNEX_SOURCE_DIR) + "/tests/" + script, VARNEX_BINARY_DIR},
                       .environment = os::Environment{{"PATH", path}, {"HOME", "/tmp"}},
                       .working_dir = std::nullopt};
  os::RunLimits limits;
  limits.timeout = std::chrono::seconds(120);
  auto ran = os::run_process(spec, limits);
  ASSERT_TRUE(ran) << error_message(ran.error());
  ASSERT_TRUE(ran->exit.has_value()) << "timed out\n" << ran->out.bytes << ran->err.bytes;
  EXPECT_EQ(ran->exit->code, 0) << ran->out.bytes << ran->err.bytes;
  EXPECT_NE(ran->out.bytes.find(closing_line), std::string::npos) << ran->out.bytes << ran->err.bytes;
}

}  // namespace varnex::testing_support
