// The four local commands: the outbox, the handoff save with its limits, the
// local record with its folder state, and the file status.
#include "authored_fixture.hpp"

namespace varnex::task::authored::testing {
namespace {

// Checks the local commands by putting a record, an outbox and project files on disk, calling one
// command and comparing its answer with those files. The commands share two sources: the task
// record, which says where the project folder is, and the outbox, which holds answers, the last
// accepted set and a conflict. Later steps in a test build on the files left by earlier ones, so
// their order matters. File status is worked out by fingerprinting the folder and comparing it
// with the accepted set's fingerprint.
class LocalState : public AuthoredWorld {
 protected:
  AcceptedFiles accepted_of(const fake::FileList& files) {
    return {.revision = 7, .filesSha256 = "w", .localFingerprint = fingerprint(files), .acceptedAt = "t"};
  }
};

TEST_F(LocalState, TheOutboxOfAFreshTaskIsEmpty) {
  auto outbox = eng_authored_outbox(state, kTaskId);
  ASSERT_TRUE(outbox) << error_message(outbox.error());
  EXPECT_EQ(json::to_json_text(*outbox),
            R"({"handoff":{},"aiUse":"","handoffSavedAt":null,"accepted":null,"conflict":null})");
  EXPECT_EQ(eng_authored_outbox(state, "not-a-task").error(), AppError::not_found("engineering task"));
}

TEST_F(LocalState, SavingAnswersChecksTheLimitsAndKeepsTheFileSetMembers) {
  // The length counts units, not bytes: 8,000 of the two-byte unit make 16,000 bytes and still
  // pass, so the limit is on characters.
  const auto answers = [](std::size_t n, std::size_t chars, std::string_view unit = "x") {
    std::map<std::string, std::string> map;
    std::string text;
    for (std::size_t i = 0; i < chars; ++i) text += unit;
    // Starting at 100 keeps the keys at three digits and distinct: 50 answers run from k100 to
    // k149, 51 to k150.
    for (std::size_t i = 0; i < n; ++i) map["k" + std::to_string(100 + i)] = text;
    return map;
  };
  const std::string four_thousand(4000, 'a');
  // Each refused row breaks one limit by one, so no other limit can explain the refusal.
  const struct {
    const char* name;
    std::map<std::string, std::string> handoff;
    std::string ai_use;
    bool passes;
  // clang-format off
  } cases[] = {
      {"the largest allowed", answers(50, 8000), four_thousand, true},
      {"8,000 two-byte characters", answers(1, 8000, "\xc3\xa9"), "", true},
      {"51 answers", answers(51, 1), "", false},
      {"an answer of 8,001", answers(1, 8001), "", false},
      {"an AI-use text of 4,001", answers(1, 1), four_thousand + "a", false},
  };
  // clang-format on
  AuthoredOutbox kept;
  // A save must carry these two over, as losing the accepted set or the conflict would change the
  // file status.
  kept.accepted = accepted_of({});
  kept.conflict = FilesConflict{.serverRevision = 9, .detectedAt = "d"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_outbox(kept);
    // Comparing the raw text also catches a refused save that rewrites the file with the same
    // meaning.
    const std::string before = read_text(outbox_file());
    auto saved = eng_authored_save_handoff(state, kTaskId, c.handoff, c.ai_use);
    if (!c.passes) {
      EXPECT_EQ(saved.error(), AppError::execution("the handoff answers are longer than the task allows"));
      EXPECT_EQ(read_text(outbox_file()), before);
      continue;
    }
    ASSERT_TRUE(saved) << error_message(saved.error());
    const auto after = outbox();
    EXPECT_EQ(after.handoff, c.handoff);
    EXPECT_EQ(after.aiUse, c.ai_use);
    // The command returns the very time it stored, so the caller need not read the outbox again.
    EXPECT_EQ(after.handoffSavedAt, *saved);
    EXPECT_EQ(after.accepted, kept.accepted);
    EXPECT_EQ(after.conflict, kept.conflict);
  }
  // An empty object removes every earlier answer.
  ASSERT_TRUE(eng_authored_save_handoff(state, kTask, {}, ""));
  EXPECT_TRUE(outbox().handoff.empty());
  EXPECT_EQ(outbox().conflict, kept.conflict);
}

TEST_F(LocalState, TheLocalViewTellsTheFolderState) {
  const std::string planned = project_dir().string();
  auto fresh = eng_authored_local(state, kTaskId);
  ASSERT_TRUE(fresh) << error_message(fresh.error());
  EXPECT_EQ(json::to_json_text(*fresh), R"({"local":null,"plannedProjectDir":")" + planned +
                                            R"(","folderState":"not_created","lastAccepted":null})");

  // A record without a folder turns "not_created" into "missing": the record tells a deleted
  // folder from one that was not made yet.
  write_record();
  AuthoredOutbox with_accepted;
  with_accepted.accepted = accepted_of({});
  write_outbox(with_accepted);
  auto missing = eng_authored_local(state, kTask);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->folderState, records::ProjectFolderState::missing);
  // The record is held back while its folder is gone, yet the last accepted set is still shown,
  // since it comes from the outbox.
  EXPECT_FALSE(missing->local);
  EXPECT_EQ(missing->lastAccepted, with_accepted.accepted);

  write_project({{"README.md", "# Shop\n"}});
  auto ready = eng_authored_local(state, kTask);
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->folderState, records::ProjectFolderState::ready);
  ASSERT_TRUE(ready->local);
  EXPECT_EQ(ready->local->attemptId, kTask);

  // A record naming another folder is refused, not shown.
  auto local = *task::standard::read_eng_local_state(eng_state, kTask);
  // Just the folder path is changed in an otherwise good record, so the path alone causes the
  // refusal.
  local->projectDir = (temp / "elsewhere").string();
  write_text(state_file("json"), json::to_indented_json_text(*local));
  EXPECT_EQ(eng_authored_local(state, kTask).error(), AppError::path_escape());
}

TEST_F(LocalState, TheFileStatusComparesTheFolderWithTheLastAcceptedSet) {
  const fake::FileList files = {{"README.md", "# Shop\n"}, {"src/app.py", "print(1)\n"}};
  // With no record the command fails; with a record but no folder it succeeds and reports
  // "missing".
  EXPECT_EQ(eng_authored_files_status(state, kTask).error(),
            AppError::not_found("the project folder for this task (download the starter first)"));
  write_record();
  const auto status = [&] {
    auto got = eng_authored_files_status(state, kTask);
    EXPECT_TRUE(got) << error_message(got.error());
    // ASSERT macros cannot be used in a lambda that returns a value, so a failed call yields a
    // default view instead of reading an absent one.
    return got ? *got : AuthoredFilesView{};
  };
  EXPECT_EQ(status().state, AuthoredFilesStatus::missing);

  write_project(files);
  EXPECT_EQ(status().state, AuthoredFilesStatus::pending);  // nothing accepted yet
  AuthoredOutbox outbox;
  outbox.accepted = accepted_of(files);
  write_outbox(outbox);
  auto accepted = status();
  EXPECT_EQ(accepted.state, AuthoredFilesStatus::accepted);
  EXPECT_EQ(accepted.accepted, outbox.accepted);
  EXPECT_FALSE(accepted.detail);

  // The edit keeps the length at 9 bytes, so a comparison of sizes would miss it. Putting the old
  // text back restores "accepted" without any write to the outbox.
  write_text(project_dir() / "src/app.py", "print(2)\n");
  EXPECT_EQ(status().state, AuthoredFilesStatus::pending);
  write_text(project_dir() / "src/app.py", "print(1)\n");
  EXPECT_EQ(status().state, AuthoredFilesStatus::accepted);

  // The byte 0x89 cannot start a UTF-8 character and 0xff does not occur in UTF-8 at all.
  write_text(project_dir() / "logo.png", "\x89PNG\r\n\x1a\n\xff");
  auto blocked = status();
  EXPECT_EQ(blocked.state, AuthoredFilesStatus::blocked);
  EXPECT_EQ(blocked.detail,
            "execution error: logo.png is not a text file. Work samples accept text files only; "
            "remove it or move it out of the project folder.");

  // The scan's problems, joined by one blank.
  std::filesystem::remove(project_dir() / "logo.png");
  // 1,048,577 is 1024 * 1024 + 1, one byte over the limit; the content is plain text, so size is
  // the sole problem.
  write_text(project_dir() / "a.bin", std::string(1'048'577, 'a'));
  write_text(project_dir() / "b.bin", std::string(1'048'577, 'b'));
  EXPECT_EQ(status().detail,
            "execution error: a.bin is larger than 1 MB. Remove large data or generated files. "
            "b.bin is larger than 1 MB. Remove large data or generated files.");

  // A conflict wins over everything, a deleted folder included.
  std::filesystem::remove_all(project_dir());
  // The outbox still holds its accepted set and the folder is gone, so without the conflict the
  // state would be "missing".
  outbox.conflict = FilesConflict{.serverRevision = 8, .detectedAt = "d"};
  write_outbox(outbox);
  auto conflict = status();
  EXPECT_EQ(conflict.state, AuthoredFilesStatus::conflict);
  EXPECT_EQ(conflict.serverRevision, 8u);
  EXPECT_EQ(json::to_json_value(conflict)["backupDir"], nullptr);
}

}  // namespace
}  // namespace varnex::task::authored::testing
