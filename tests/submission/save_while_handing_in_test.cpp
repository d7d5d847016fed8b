// A save made while the hand-in is on the wire would answer ok for text the
// hand-in does not hold, and the session then closes: it is refused from the
// moment the hand-in has begun until it ends, and taken again after a
// hand-in that failed.
#include <gtest/gtest.h>

#include <thread>

#include "fake_platform/held_reply.hpp"
#include "submission/submit_fixture.hpp"
#include "support/hang.hpp"
#include "workspace/workspace_files.hpp"

namespace varnex::submission {
namespace {

using fake::Reply;
using nlohmann::json;
using testing_support::put;
using testing_support::slurp;
using testing_support::SubmitFixture;

// The whole text a candidate sees, compared exactly: "execution error: " is the prefix
// error_message puts before the error's own words.
constexpr const char* kHandingIn =
    "execution error: your work is being handed in, so this change was not saved and is not part of it";

// One way of handing in, with the request whose reply is held back while the late saves are tried.
struct Road {
  const char* name;
  bool package;  // the files inside the submission; else a state save first
  const char* held_method;
  std::string_view held_path;
};
constexpr Road kRoads[] = {
    {"the files inside the submission, its reply held", true, "POST", testing_support::kSubmitPath},
    {"the state saved first, the save held", false, "PATCH", testing_support::kStatePath},
};

// What the platform was handed: the submission's files, or the state save's.
json handed_in(const SubmitFixture& fx, bool package) {
  // at(0) throws when no such request was recorded, so a hand-in that took the other road fails
  // the test here.
  if (package) return fx.submits().at(0).json()["fileSnapshot"]["files"];
  return fx.saves().at(0).json()["workspace"]["files"];
}

TEST(SaveWhileHandingIn, ASaveWhileTheHandInIsOnTheWireIsRefused) {
  for (const auto& road : kRoads) {
    SCOPED_TRACE(road.name);
    // A new fixture for each road, because a successful hand-in leaves its session submitted.
    SubmitFixture fx;
    // A package file holding a JSON object selects the road with the files inside; without one the
    // state is saved first.
    if (road.package) fx.package("{}");
    // Revision 0 stands for a file not yet there. This save takes a.txt to revision 1, which the
    // late save below gives as its base.
    ASSERT_TRUE(workspace::write_file(fx.core, WriteRequest{"a.txt", "saved before", 0}));
    fake::HeldReply held;
    const Reply answer = road.package ? Reply::json(200, testing_support::kSubmitted)
                                      : Reply::json(200, R"({"revision":6})");
    fx.server.on(road.held_method, std::string(road.held_path)).handle(held.responder(answer));
    // The held request on this road is the state save, so the submission that follows it needs a
    // route of its own.
    if (!road.package) fx.submit_route();
    // A placeholder failure that the thread overwrites. It may be read only after the join.
    Result<Receipt> receipt = fail(AppError::no_session());
    std::thread running(
        [&] { receipt = submit(fx.sign_in.context(), fx.core, fx.recent_errors, json::object(), false); });
    // An expectation, not an assertion: returning early would destroy a thread that is still
    // joinable, which ends the whole program.
    EXPECT_TRUE(testing_support::wait_until([&] { return held.arrived(); })) << "the hand-in never reached the platform";

    // The base revisions are the right ones for both files, 1 for the saved a.txt and 0 for the
    // new one, so a refusal cannot be put down to a stale revision.
    for (const auto& [path, rev] : {std::pair<const char*, std::uint64_t>{"a.txt", 1}, {"new.txt", 0}}) {
      SCOPED_TRACE(path);
      auto late = workspace::write_file(fx.core, WriteRequest{path, "typed while handing in", rev});
      EXPECT_FALSE(late);
      if (!late) {
        EXPECT_EQ(error_message(late.error()), kHandingIn);
      }
    }
    EXPECT_EQ(slurp(fx.root() / "a.txt"), "saved before");
    EXPECT_FALSE(std::filesystem::exists(fx.root() / "new.txt"));
    held.let_go();
    running.join();
    // The reply was released by let_go and not by the guard, so the saves above were answered
    // while the hand-in was still waiting.
    EXPECT_FALSE(held.let_go_by_guard());
    ASSERT_TRUE(receipt) << error_message(receipt.error());
    EXPECT_EQ(handed_in(fx, road.package), json({{"a.txt", "saved before"}}));
    EXPECT_EQ(fx.status(), session::SessionStatus::submitted);
  }
}

TEST(SaveWhileHandingIn, AfterAFailedHandInSavesAreTakenAgain) {
  SubmitFixture fx;
  fx.package("{}");
  fake::HeldReply held;
  fx.server.on("POST", std::string(testing_support::kSubmitPath)).handle(held.responder(Reply::status_only(503)));
  Result<Receipt> receipt = fail(AppError::no_session());
  std::thread running([&] { receipt = submit(fx.sign_in.context(), fx.core, fx.recent_errors, json::object(), false); });
  EXPECT_TRUE(testing_support::wait_until([&] { return held.arrived(); }));
  EXPECT_FALSE(workspace::write_file(fx.core, WriteRequest{"a.txt", "refused", 0}));
  held.let_go();
  running.join();
  ASSERT_FALSE(receipt);
  EXPECT_EQ(fx.status(), session::SessionStatus::active);
  // Base revision 0 is still right because the refused save created no file.
  auto saved = workspace::write_file(fx.core, WriteRequest{"a.txt", "after the failure", 0});
  ASSERT_TRUE(saved) << error_message(saved.error());
  EXPECT_EQ(slurp(fx.root() / "a.txt"), "after the failure");
  // One entry: the refused save left no mark of its own among the paths waiting to be synced.
  EXPECT_EQ(fx.core.sync.load().dirty_paths, std::vector<std::string>{"a.txt"});
}

}  // namespace
}  // namespace varnex::submission
