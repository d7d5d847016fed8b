// The runner script drives the upload, Passport, profile, report and
// connection commands through the varnex-invoke program against the
// fake-platform program.
#include "support/invoke_script.hpp"

namespace varnex::project_upload {
namespace {

TEST(InvokeScript, EveryCommandAnswersWithItsPlainValue) {
  testing_support::expect_invoke_script("project_upload/invoke_passport_commands.sh", {},
                                        "all 19 commands answered as expected");
}

}  // namespace
}  // namespace varnex::project_upload
