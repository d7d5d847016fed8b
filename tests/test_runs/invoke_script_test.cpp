// The runner script drives the test-run and computer-check commands through
// the varnex-invoke program against the fake-platform program.
#include "support/invoke_script.hpp"

namespace varnex::test_runs {
namespace {

TEST(InvokeScript, RunAndCheckCommandsAnswerWithTheirPlainValues) {
  testing_support::expect_invoke_script("test_runs/invoke_run_commands.sh", {"node"},
                                        "all 6 run and check commands answered as expected");
}

}  // namespace
}  // namespace varnex::test_runs
