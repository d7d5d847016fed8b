// The memory of the varnex-invoke program itself while it pushes a 4 MiB
// workspace again and again and reads a 28 MiB event log back for the page,
// read from its own /proc status against the fake-platform program.
#include <gtest/gtest.h>

#include "support/invoke_script.hpp"

namespace varnex::sync {
namespace {

TEST(InvokeMemory, SyncsAndALongLogStayWithinACopyOrTwoOfWhatTheyCarry) {
  testing_support::expect_invoke_script("sync_road/invoke_memory.sh", {}, "memory stayed within its bounds");
}

}  // namespace
}  // namespace varnex::sync
