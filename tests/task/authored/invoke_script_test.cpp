// The runner script drives every authored-task command through the
// varnex-invoke program against the fake-platform program.
#include "support/invoke_script.hpp"

namespace varnex::task::authored {
namespace {

TEST(InvokeScript, EveryCommandAnswersWithItsPlainValue) {
  testing_support::expect_invoke_script("task/authored/invoke_authored_commands.sh", {},
                                        "all 18 authored-task calls answered as expected");
}

}  // namespace
}  // namespace varnex::task::authored
