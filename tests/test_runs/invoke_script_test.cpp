// The runner script drives the test-run and computer-check commands through
// the varnex-invoke program against the fake-platform program.
#include <gtest/gtest.h>

#include <filesystem>

#include "os/find_executable.hpp"
#include "os/process/process.hpp"

namespace varnex::test_runs {
namespace {

TEST(InvokeScript, RunAndCheckCommandsAnswerWithTheirPlainValues) {
  const std::string path = "/usr/bin:/bin";
  for (const char* tool : {"dbus-run-session", "gnome-keyring-daemon", "secret-tool", "python3", "node"}) {
    if (!os::find_executable_on_path(tool, path)) GTEST_SKIP() << tool << " is not installed";
  }
  os::ProcessSpec spec{.program = "/bin/sh",
                       .args = {VARNEX_SOURCE_DIR "/tests/test_runs/invoke_run_commands.sh", VARNEX_BINARY_DIR},
                       .environment = os::Environment{{"PATH", path}, {"HOME", "/tmp"}},
                       .working_dir = std::nullopt};
  os::RunLimits limits;
  limits.timeout = std::chrono::seconds(120);
  auto ran = os::run_process(spec, limits);
  ASSERT_TRUE(ran) << error_message(ran.error());
  ASSERT_TRUE(ran->exit.has_value()) << "timed out\n" << ran->out.bytes << ran->err.bytes;
  EXPECT_EQ(ran->exit->code, 0) << ran->out.bytes << ran->err.bytes;
  EXPECT_NE(ran->out.bytes.find("all 6 run and check commands answered as expected"), std::string::npos)
      << ran->out.bytes << ran->err.bytes;
}

}  // namespace
}  // namespace varnex::test_runs
