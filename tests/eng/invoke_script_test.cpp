// The runner script drives every engineering command through the
// varnex-invoke program against the fake-platform program.
#include <gtest/gtest.h>

#include "support/invoke_script.hpp"

namespace varnex::eng {
namespace {

TEST(InvokeScript, EveryCommandAnswersWithItsPlainValue) {
  if (auto missing = testing_support::missing_script_tool()) GTEST_SKIP() << *missing << " is not installed";
  testing_support::expect_script_passes("tests/eng/invoke_eng_commands.sh",
                                        "all 19 engineering commands answered as expected");
}

}  // namespace
}  // namespace varnex::eng
