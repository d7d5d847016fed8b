// submit and get_receipt through the varnex-invoke program against the
// fake-platform program: each answers the receipt object itself, and a
// failure is the error reply object.
#include <gtest/gtest.h>

#include "support/invoke_script.hpp"

namespace varnex::submission {
namespace {

TEST(InvokeScript, SubmitAndGetReceiptAnswerTheReceiptObject) {
  if (auto missing = testing_support::missing_script_tool()) GTEST_SKIP() << *missing << " is not installed";
  testing_support::expect_script_passes("tests/submission/invoke_submit_commands.sh",
                                        "submit and get_receipt answered as expected");
}

}  // namespace
}  // namespace varnex::submission
