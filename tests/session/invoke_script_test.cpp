// Two clients on one session through the varnex-invoke program (the second
// from a copy of it) against the fake-platform program: the second is
// refused while the first holds the session, leaves a held temporary alone,
// and takes the session once the first has ended.
#include <gtest/gtest.h>

#include "support/invoke_script.hpp"

namespace varnex::session {
namespace {

TEST(InvokeScript, ASecondClientNeverTakesOverALiveSession) {
  testing_support::expect_invoke_script("session/invoke_lock_commands.sh", {},
                                        "a second client is refused while the first holds the session");
}

}  // namespace
}  // namespace varnex::session
