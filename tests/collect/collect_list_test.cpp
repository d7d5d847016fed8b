/*
 * Checks the listing of a project folder at three levels: the scan called directly, the scan run
 * on a task pool after a folder lookup, and a command row answered through the dispatcher. Each
 * level works on a Tree of real files and folders. Listings are mostly compared as exact JSON
 * text, which also fixes the order of keys and entries. In the last part the dispatcher and the
 * scan have separate pools, and a reply comes back through a callback.
 */
#include "collect/collect_list.hpp"

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "collect/scan_tree.hpp"
#include "command/command_row.hpp"
#include "diagnostics/ipc_error.hpp"
#include "command/recording_app_handle.hpp"
#include "diagnostics/recent_errors.hpp"
#include "main/dispatch.hpp"
#include "records/json/json.hpp"

namespace varnex::collect {
namespace {

using namespace std::chrono_literals;
using testing::Tree;

// The last component of the root path becomes the display name, which the listing returns as
// rootName.
ProjectFolder folder_of(const Tree& tree) { return {tree.root(), tree.root().filename().string()}; }

TEST(CollectList, AnswersTheListingWithItsKeysInOrder) {
  Tree tree("node_modules");  // the project folder's own name is never tested
  tree.add("a.txt", "hello");
  // The nested folder is reported once, as "node_modules/", and its file x appears nowhere, while
  // the root of the same name is read as usual.
  tree.add("node_modules/x");
  // This file appears twice in the answer, in files and in attributePaths. It was added after
  // a.txt but is listed before it, so the output does not follow the order of creation.
  tree.add(".gitattributes");
  tree.link("l", "a.txt");
  auto listing = collect_list_in(folder_of(tree));
  ASSERT_TRUE(listing) << error_message(listing.error());
  EXPECT_EQ(json::to_json_text(*listing),
            R"({"rootName":"node_modules","files":[{"path":".gitattributes","size":1},{"path":"a.txt","size":5}],)"
            R"("skipped":[{"path":"l","reason":"symlink","detail":"link not followed"},)"
            R"({"path":"node_modules/","reason":"dependency_or_build","detail":"folder not read"}],)"
            R"("attributePaths":[".gitattributes"]})");
}

TEST(CollectList, EmptyFolderAnswersEmptyLists) {
  Tree tree("web app");
  auto listing = collect_list_in(folder_of(tree));
  ASSERT_TRUE(listing);
  EXPECT_EQ(json::to_json_text(*listing), R"({"rootName":"web app","files":[],"skipped":[],"attributePaths":[]})");
}

TEST(CollectList, DetailIsLeftOutWhenAbsent) {
  Tree tree;
  // The tab is shown as "?" in the reported path. This reason has no detail, so the key is missing
  // from the JSON instead of being null.
  tree.add("a\tb");
  auto listing = collect_list_in(folder_of(tree));
  ASSERT_TRUE(listing);
  EXPECT_EQ(json::to_json_text(listing->skipped), R"([{"path":"a?b","reason":"unsafe_path"}])");
}

// 50 folders of 999 files: 50,000 entries.
TEST(CollectList, FiftyThousandEntriesPassOneMoreFails) {
  Tree tree;
  // Folders count towards the limit as well as files: 50 × (1 + 999) = 50,000, which is exactly
  // the largest number allowed.
  for (int d = 0; d < 50; ++d) {
    const std::string folder = fmt::format("d{:02}", d);
    tree.add(folder + "/");
    for (int f = 0; f < 999; ++f) tree.add(fmt::format("{}/f{:03}", folder, f), "");
  }
  // The files inside these two folders are not counted, but each folder is itself one entry of the
  // root.
  tree.add("node_modules/not-counted");
  tree.add(".git/not-counted");
  {
    auto listing = collect_list_in(folder_of(tree));
    ASSERT_FALSE(listing);  // 50,002 with the two pruned folders
  }
  // Without .git the count is 50,001, so this is the smallest tree that must still fail.
  std::filesystem::remove_all(tree / ".git");
  {
    auto listing = collect_list_in(folder_of(tree));
    ASSERT_FALSE(listing);
    EXPECT_EQ(listing.error().kind(), ErrorKind::Execution);
    EXPECT_EQ(error_message(listing.error()),
              "execution error: too_many_entries: The folder has more than 50000 entries outside dependency "
              "folders. Choose a smaller folder.");
  }
  // Now exactly 50,000 entries are left, and the same scan succeeds.
  std::filesystem::remove_all(tree / "node_modules");
  auto listing = collect_list_in(folder_of(tree));
  ASSERT_TRUE(listing) << error_message(listing.error());
  // 50 × 999 = 49,950: the 50 folders used up entries of the limit but are not listed as files.
  EXPECT_EQ(listing->files.size(), 49'950U);
  EXPECT_TRUE(listing->skipped.empty());
}

TEST(CollectList, UnlistableRootIsRootRefused) {
  // A root that cannot be read fails the whole call; it is not reported as an empty listing.
  auto listing = collect_list_in({"/nonexistent-project", "nonexistent-project"});
  ASSERT_FALSE(listing);
  EXPECT_EQ(error_message(listing.error()),
            "execution error: root_refused: /nonexistent-project could not be read: No such file or directory "
            "(os error 2)");
}

// --- on the blocking pool ------------------------------------------------------------------

TEST(CollectListOnPool, ResolvesAndScansInOneTask) {
  // The pool is declared after the log it is given, so it is destroyed before the log.
  SystemClock clock;
  RecentErrorLog failures{clock};
  runtime::TaskPool blocking("blocking", 2, failures);
  Tree tree;
  tree.add("a");
  std::thread::id resolved_on;
  // The call returns only when the listing is ready, so the lambda can use the test's locals by
  // reference, and resolved_on can be read afterwards.
  auto listing = collect_list_on(blocking, [&]() -> Result<ProjectFolder> {
    resolved_on = std::this_thread::get_id();
    return folder_of(tree);
  });
  ASSERT_TRUE(listing);
  EXPECT_TRUE(resolved_on != std::this_thread::get_id());
  EXPECT_EQ(listing->files.size(), 1U);
}

TEST(CollectListOnPool, FailuresOfTheLookupAndTheTask) {
  SystemClock clock;
  RecentErrorLog failures{clock};
  runtime::TaskPool blocking("blocking", 1, failures);
  // An error from the lookup comes back unchanged, without the wording that the scan's own
  // failures get.
  auto refused = collect_list_on(blocking, []() -> Result<ProjectFolder> {
    return fail(AppError::not_found("connected project"));
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), AppError::not_found("connected project"));

  // The exception's text is for the recent-error log, not the candidate.
  auto stopped = collect_list_on(blocking, []() -> Result<ProjectFolder> { throw std::runtime_error("disk gone"); });
  // An exception thrown on the pool does not reach the caller; it arrives as an ordinary error
  // with a general text.
  ASSERT_FALSE(stopped);
  EXPECT_EQ(error_message(stopped.error()),
            "execution error: this step stopped on a fault in Varnex; try again, and if it happens again, tell us "
            "through Report a bug");
  // A fresh log makes back() the entry written by into_ipc_error. The reply and the entry share
  // the same message, and only the entry adds the step and the exception's text.
  RecentErrorLog log{clock};
  const auto reply = into_ipc_error(stopped.error(), &log);
  EXPECT_EQ(reply["message"], error_message(stopped.error()));
  EXPECT_EQ(log.snapshot().back().message, error_message(stopped.error()) + " (collect_list: disk gone)");
}

// --- through a command row and the dispatcher ---------------------------------------------

class CollectListCommand : public ::testing::Test {
 protected:
  CollectListCommand() {
    // The row as the application registers it, over a lookup of this test.
    table.add(async_command(
        "collect_list", with_args(args::text("linkId")),
        [this](std::string link_id) -> Result<CollectListing> {
          // An unknown link is refused here, before anything is handed to the blocking pool.
          if (link_id != "link-1") return fail(AppError::not_found("connected project"));
          // The handler waits for the scan. Running it on a pool other than the dispatcher's means
          // that the scan never needs a thread which a waiting handler may hold.
          return collect_list_on(blocking, [this]() -> Result<ProjectFolder> { return folder_of(tree); });
        },
        json::WriteResult{}));
  }
  // The row's handler uses this fixture through its captured pointer, and a reply can arrive
  // before its task has quite ended. Waiting here lets the workers finish while the members still
  // exist.
  ~CollectListCommand() override { workers.wait_idle(); }

  // The prefix puts the kind of reply into the compared text, so a failure cannot pass for a
  // result with the same body.
  std::string call(std::string_view payload) {
    const CommandReply reply = call_reply(payload);
    return (reply.kind == ReplyKind::Failure ? "failure " : "json ") + reply.body;
  }
  // Turns the callback into a return value: the callback fills the promise and this thread waits
  // for it. The 30-second limit makes a lost reply a test failure instead of an endless wait.
  CommandReply call_reply(std::string_view payload) {
    std::promise<CommandReply> promise;
    auto answered = promise.get_future();
    dispatcher.dispatch(CommandRequest("collect_list", CommandPayload(nlohmann::json::parse(payload)), handle,
                                       [&promise](CommandReply r) { promise.set_value(std::move(r)); }));
    if (answered.wait_for(30s) != std::future_status::ready) {
      ADD_FAILURE() << "no reply";
      return CommandReply::failure("<no reply>");
    }
    return answered.get();
  }

  // Members are built from top to bottom and destroyed in reverse. The dispatcher comes last
  // because it is given the table, the workers and the log.
  Tree tree{"proj"};
  SystemClock clock;
  RecentErrorLog failures{clock};
  runtime::TaskPool blocking{"blocking", 2, failures};
  runtime::TaskPool workers{"worker", 2, failures};
  RecordingAppHandle handle;
  CommandTable table;
  Dispatcher dispatcher{table, workers, failures};
};

TEST_F(CollectListCommand, Replies) {
  // The text is 13 bytes long including the line break, which is the size expected below.
  tree.add("src/main.rs", "fn main() {}\n");
  EXPECT_EQ(call(R"({"linkId":"link-1"})"),
            R"(json {"rootName":"proj","files":[{"path":"src/main.rs","size":13}],"skipped":[],"attributePaths":[]})");
  EXPECT_EQ(call(R"({"linkId":"other"})"),
            R"(failure {"code":"not_found","ref":"VARNEX-E1005","message":"file not found: connected project"})");

  // The folder vanished after the lookup.
  std::filesystem::remove_all(tree.root());
  // The lookup still succeeds, since folder_of only builds a path and a name, so the failure comes
  // from the scan. The raw strings need the x delimiter because the text itself contains a closing
  // parenthesis followed by a quote, and the braces are doubled for fmt.
  EXPECT_EQ(call(R"({"linkId":"link-1"})"),
            fmt::format(R"x(failure {{"code":"execution_error","ref":"VARNEX-E1009","message":"execution error: )x"
                        R"x(root_refused: {} could not be read: No such file or directory (os error 2)"}})x",
                        tree.root().string()));
  // A missing argument is answered with a bare JSON string, not with an object holding code, ref
  // and message.
  EXPECT_EQ(call(R"({})"), R"(failure "invalid args `linkId` for command `collect_list`: )"
                           R"(command collect_list missing required key linkId")");
}

}  // namespace
}  // namespace varnex::collect
