// The runner script drives every engineering command through the
// varnex-invoke program against the fake-platform program.
#include "support/invoke_script.hpp"

namespace varnex::task::standard {
namespace {

TEST(InvokeScript, EveryCommandAnswersWithItsPlainValue) {
  testing_support::expect_invoke_script("task/standard/invoke_eng_commands.sh", {},
                                        "all 19 engineering commands answered as expected");
}

TEST(InvokeScript, TheStarterPreviewAndUploadAnswerWithTheirPlainValues) {
  testing_support::expect_invoke_script("task/standard/invoke_package_commands.sh", {},
                                        "the starter, preview and upload commands answered as expected");
}

}  // namespace
}  // namespace varnex::task::standard
