// Runner scripts of the suites: shell scripts that drive the varnex-invoke
// program against the fake-platform program under a private keyring, given
// the build folder, and end with one line saying all went as expected.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "os/find_executable.hpp"
#include "os/process/process.hpp"

namespace varnex::testing_support {

inline constexpr std::string_view kScriptPath = "/usr/bin:/bin";

// The first tool a runner script needs that this machine lacks, or none.
inline std::optional<std::string> missing_script_tool() {
  for (const char* tool : {"dbus-run-session", "gnome-keyring-daemon", "secret-tool", "python3"}) {
    if (!os::find_executable_on_path(tool, std::string(kScriptPath))) return std::string(tool);
  }
  return std::nullopt;
}

// Runs the script (a path below the source folder) and expects it to exit
// 0 having printed `last_word`.
inline void expect_script_passes(const std::string& script, std::string_view last_word) {
  os::ProcessSpec spec{.program = "/bin/sh",
                       .args = {std::string(VARNEX_SOURCE_DIR "/") + script, VARNEX_BINARY_DIR},
                       .environment = os::Environment{{"PATH", std::string(kScriptPath)}, {"HOME", "/tmp"}},
                       .working_dir = std::nullopt};
  os::RunLimits limits;
  limits.timeout = std::chrono::seconds(120);
  auto ran = os::run_process(spec, limits);
  ASSERT_TRUE(ran) << error_message(ran.error());
  ASSERT_TRUE(ran->exit.has_value()) << "timed out\n" << ran->out.bytes << ran->err.bytes;
  EXPECT_EQ(ran->exit->code, 0) << ran->out.bytes << ran->err.bytes;
  EXPECT_NE(ran->out.bytes.find(last_word), std::string::npos) << ran->out.bytes << ran->err.bytes;
}

}  // namespace varnex::testing_support
