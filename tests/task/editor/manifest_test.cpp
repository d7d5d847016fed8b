// The hand-in manifest and the replies of the editor's rows as the page
// receives them.
#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "editor_fixture.hpp"
#include "support/lock_wait.hpp"

namespace varnex::task::editor {
namespace {

using nlohmann::json;
using testing::EditorWorld;
using testing::kTaskId;
using testing::read_text;
using testing::write_text;

// Checks the manifest, listing, read and save commands over the fixture's shared state and project
// folder, partly by calling the functions directly and partly through `call`, whose reply body is
// compared as raw text. Each test first writes the task record, then fills the project folder. Two
// tests run a second thread against a save: one uses the before_step hook to stop at a chosen
// moment, the other repeats saves and manifests until the saves are done.
TEST_F(EditorWorld, ManifestListsWhatSealingWouldTake) {
  // README.md stays in the project and gone.txt is never written there, so only gone.txt comes
  // back as removedFromStarter.
  write_record({{"README.md", "# Shop\n"}, {"gone.txt", "old"}});
  write_text(project() / "README.md", "# Shop\n");
  write_text(project() / "src" / "app.py", "print(1)\n");
  write_text(project() / ".env", "KEY=1\n");
  write_text(project() / "node_modules" / "x.js", "x");

  const auto reply = call("sim_files_manifest", {{"attemptId", kTaskId}});
  ASSERT_EQ(reply.kind, ReplyKind::Json) << reply.body;
  const json expected = {
      {"files",
       {{{"path", "README.md"}, {"bytes", 7}, {"sha256", sha256_hex("# Shop\n")}},
        {{"path", "src/app.py"}, {"bytes", 9}, {"sha256", sha256_hex("print(1)\n")}}}},
      {"removedFromStarter", {"gone.txt"}},
      {"excluded",
       {{{"path", ".env"}, {"reason", "possible_secret"}}, {{"path", "node_modules/"}, {"reason", "ignored_folder"}}}},
      {"problems", json::array()}};
  EXPECT_EQ(json::parse(reply.body), expected);
  // Comparing parsed objects ignores key order, so this prefix of the raw text is what holds the
  // order path, bytes, sha256.
  EXPECT_TRUE(reply.body.starts_with(R"({"files":[{"path":"README.md","bytes":7,"sha256":")")) << reply.body;

  // The record still names the folder, so the failure comes from the missing project and not from
  // an unknown task.
  std::filesystem::remove_all(project());
  auto gone = sim_files_manifest(state, kTaskId);
  ASSERT_FALSE(gone);
  EXPECT_EQ(error_message(gone.error()),
            "file not found: the project folder for this task (prepare it again from the setup step)");
}

// A save killed midway leaves its temporary file: no manifest carries it,
// and the next listing takes it away.
TEST_F(EditorWorld, SaveLeftoversAreLeftOutAndListingRemovesThem) {
  write_record();
  write_text(project() / "src" / "app.py", "print(1)\n");
  write_text(project() / "src" / ".app.py.varnex-save", "half");
  write_text(project() / ".README.md.varnex-save", "half");
  // Without the leading dot this is not taken for a leftover: the manifest carries it and the
  // listing hides it but leaves it on disk.
  write_text(project() / "mine.varnex-save", "the candidate's own");

  // The manifest has to be taken before the listing, which deletes the leftovers this part needs
  // to find.
  auto manifest = sim_files_manifest(state, kTaskId);
  ASSERT_TRUE(manifest) << error_message(manifest.error());
  std::vector<std::string> paths;
  for (const auto& file : manifest->files) paths.push_back(file.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"mine.varnex-save", "src/app.py"}));
  EXPECT_TRUE(manifest->excluded.empty());

  auto listed = sim_files_list(state, kTaskId);
  ASSERT_TRUE(listed) << error_message(listed.error());
  ASSERT_EQ(listed->files.size(), 1U);
  EXPECT_EQ(listed->files[0].path, "src/app.py");
  EXPECT_FALSE(std::filesystem::exists(project() / "src" / ".app.py.varnex-save"));
  EXPECT_FALSE(std::filesystem::exists(project() / ".README.md.varnex-save"));
  EXPECT_TRUE(std::filesystem::exists(project() / "mine.varnex-save"));
}

// A listing while a save runs waits for it: the removal of stale save
// files never takes the temporary file a live save is writing.
TEST_F(EditorWorld, AListingWaitsForASaveUnderWay) {
  write_record();
  write_text(project() / "a.txt", "old");
  std::atomic<pid_t> lister{0};
  std::optional<Result<EditorFileList>> listed;
  std::thread listing;
  state.before_step = [&](const std::string& step) {
    // Inside the save's lock, just before its temporary file is written.
    if (step != "a.txt" || listing.joinable()) return;
    // The joinable test above keeps this to one listing, even if the step a.txt is reported again.
    listing = std::thread([&] {
      // The id is stored before the listing starts, so the saving thread can spin until it knows
      // which thread to watch.
      lister = testing_support::this_thread_id();
      listed = sim_files_list(state, kTaskId);
    });
    while (lister == 0) std::this_thread::yield();
    EXPECT_TRUE(testing_support::wait_until_waiting_on_a_lock(lister)) << "the listing did not wait for the save";
  };
  auto saved = sim_files_write(state, kTaskId, "a.txt", "new", std::nullopt);
  // Joining is left until the save has returned. Inside the hook it would deadlock, as the listing
  // waits for the lock the save holds.
  listing.join();
  // The hook refers to locals of this test, while state belongs to the fixture and outlives them.
  state.before_step = {};
  ASSERT_TRUE(saved) << error_message(saved.error());
  EXPECT_EQ(saved->status, EditorWriteStatus::saved);
  ASSERT_TRUE(listed && *listed) << error_message(listed->error());
  ASSERT_EQ((*listed)->files.size(), 1U);
  EXPECT_EQ((*listed)->files[0].path, "a.txt");
  EXPECT_EQ(read_text(project() / "a.txt"), "new");
}

// A save writes a temporary file beside its target and renames it: a
// manifest that listed the temporary file and hashed it after the rename
// failed with "No such file or directory".
TEST_F(EditorWorld, ManifestTakenBesideSavesSeesNoHalfDoneSave) {
  write_record();
  write_text(project() / "a.txt", "hi");
  std::atomic<bool> done{false};
  int saves = 0;
  std::thread saver([&] {
    for (int i = 0; i < 300; ++i) {
      if (sim_files_write(state, kTaskId, "n" + std::to_string(i) + ".txt", "x", std::nullopt)) ++saves;
    }
    done = true;
  });
  std::string failure;
  int taken = 0;
  // Stops at the first failed manifest or once the saver is done, so the number taken varies from
  // run to run.
  while (!done && failure.empty()) {
    auto manifest = sim_files_manifest(state, kTaskId);
    if (!manifest) failure = error_message(manifest.error());
    ++taken;
  }
  // The plain counter `saves` may be read only after this join; the atomic flag is what the loop
  // uses meanwhile.
  saver.join();
  EXPECT_EQ(failure, "") << "after " << taken << " manifests";
  EXPECT_EQ(saves, 300);
}

TEST_F(EditorWorld, RowsAnswerPlainValues) {
  write_record();
  write_text(project() / "a.txt", "hi");
  const auto listed = call("sim_files_list", {{"attemptId", kTaskId}});
  // The modification time differs on each run, so only the text before and after it is compared.
  EXPECT_TRUE(listed.body.starts_with(R"({"files":[{"path":"a.txt","bytes":2,"mtimeMs":)")) << listed.body;
  EXPECT_TRUE(listed.body.ends_with(R"(}],"truncated":false})")) << listed.body;

  const auto read = call("sim_files_read", {{"attemptId", kTaskId}, {"path", "a.txt"}});
  const auto opened = json::parse(read.body);
  EXPECT_EQ(opened["content"], "hi");
  EXPECT_EQ(opened["sha256"], sha256_hex("hi"));

  const auto saved = call("sim_files_write",
                          {{"attemptId", kTaskId}, {"path", "a.txt"}, {"content", "ho"}, {"baseSha256", opened["sha256"]}});
  EXPECT_TRUE(saved.body.starts_with(R"({"status":"saved","file":{"path":"a.txt","content":"ho",)")) << saved.body;
  // gone.txt does not exist, so a base hash cannot match: the answer is a conflict with a null
  // file, not an error.
  const auto stale = call("sim_files_write",
                          {{"attemptId", kTaskId}, {"path", "gone.txt"}, {"content", "x"}, {"baseSha256", "ab"}});
  EXPECT_EQ(stale.body, R"({"status":"conflict","file":null})");
  const auto unchecked =
      call("sim_files_write", {{"attemptId", kTaskId}, {"path", "b.txt"}, {"content", "x"}, {"baseSha256", nullptr}});
  EXPECT_TRUE(unchecked.body.starts_with(R"({"status":"saved")")) << unchecked.body;
}

}  // namespace
}  // namespace varnex::task::editor
