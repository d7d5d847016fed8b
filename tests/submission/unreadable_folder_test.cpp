// A folder of the workspace the candidate may not read is named in the
// hand-in's answer, below the workspace, and nothing reaches the platform.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "submission/submit_fixture.hpp"
#include "support/unprivileged.hpp"

namespace varnex::submission {
namespace {

using testing_support::put;
using testing_support::SubmitFixture;

TEST(SubmitUnreadableFolder, TheAnswerNamesTheFolder) {
  SubmitFixture f;
  f.submit_route();
  put(f.root() / "src" / "locked" / "a.txt", "a");
  testing_support::readable_for_everyone(f.root());
  testing_support::hand_to_unprivileged(f.root());
  const std::string got = testing_support::run_unprivileged([&] {
    ::chmod((f.root() / "src" / "locked").c_str(), 0);
    auto receipt = submit(f.sign_in.context(), f.core, f.recent_errors, nlohmann::json::object(), false);
    return receipt ? std::string("ok") : error_message(receipt.error());
  });
  ::chmod((f.root() / "src" / "locked").c_str(), 0755);
  EXPECT_EQ(got, "io error: src/locked could not be read: Permission denied (os error 13)");
  EXPECT_EQ(f.platform_requests(), 0u);
}

}  // namespace
}  // namespace varnex::submission
