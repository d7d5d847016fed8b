// submit and get_receipt through the varnex-invoke program against the
// fake-platform program: each answers the receipt object itself, and a
// failure is the error reply object.
#include <gtest/gtest.h>

#include "support/invoke_script.hpp"

namespace varnex::submission {
namespace {

TEST(InvokeScript, SubmitAndGetReceiptAnswerTheReceiptObject) {
  testing_support::expect_invoke_script("submission/invoke_submit_commands.sh", {},
                                        "submit and get_receipt answered as expected");
}

}  // namespace
}  // namespace varnex::submission
