// Freezing and sealing against real project folders, both files of the
// submission folder checked after each step.
#include <fcntl.h>
#include <unistd.h>

#include <functional>

#include <fmt/format.h>

#include "files/temp_name.hpp"
#include "task/handin/freeze.hpp"
#include "task/handin/scan.hpp"
#include "handin_fixture.hpp"
#include "support/umask.hpp"

namespace varnex::task::handin {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

class Freeze : public testing::TaskWorld {
 protected:
  void expect_files_match(const FrozenSubmission& record) const {
    const std::string archive = read_text(folder() / "archive.zip");
    EXPECT_EQ(record.archiveBytes, archive.size());
    EXPECT_EQ(record.archiveSha256, sha256_hex(archive));
    auto on_disk = read_frozen_submission(folder());
    ASSERT_TRUE(on_disk && *on_disk);
    EXPECT_EQ(**on_disk, record);
  }
};

TEST_F(Freeze, HandoffLimitsCountCharactersAndIncludeTheirValue) {
  const std::string four_byte = "\xF0\x9F\x98\x80";
  std::string answer_8000;
  for (int i = 0; i < 8000; ++i) answer_8000 += four_byte;
  HandoffAnswers fifty;
  for (int i = 0; i < 50; ++i) fifty[fmt::format("q{:02}", i)] = "a";
  HandoffAnswers fifty_one = fifty;
  fifty_one["q50"] = "a";
  struct LimitCase {
    const char* name;
    HandoffAnswers answers;
    std::string ai_use;
    bool passes;
  };
  const std::vector<LimitCase> cases = {
      {"50 answers", fifty, "", true},
      {"51 answers", fifty_one, "", false},
      {"8,000 four-byte characters", {{"a", answer_8000}}, "", true},
      {"8,001 characters", {{"a", answer_8000 + "x"}}, "", false},
      {"an AI-use text of 4,000", {}, std::string(4000, 'u'), true},
      {"an AI-use text of 4,001", {}, std::string(4001, 'u'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto checked = check_handoff_limits(c.answers, c.ai_use);
    EXPECT_EQ(checked.has_value(), c.passes);
    if (!checked) {
      EXPECT_EQ(checked.error(), AppError::execution("the handoff answers are longer than the task allows"));
    }
  }
}

TEST_F(Freeze, FreezesAnewIntoBothFiles) {
  const testing_support::Umask usual(022);
  write_project();
  auto record = freeze({{"testing", "ran it"}, {"risks", "none"}}, "autocomplete");
  ASSERT_TRUE(record) << error_message(record.error());
  EXPECT_TRUE(record->clientSubmissionId.starts_with("dsk_"));
  EXPECT_EQ(record->clientSubmissionId.size(), 36U);
  EXPECT_EQ(record->clientSubmissionId.find('-'), std::string::npos);
  EXPECT_EQ(record->attemptId, testing::kTask);
  EXPECT_EQ(record->root, "shop-api");
  EXPECT_EQ(record->files, (std::vector<FrozenFile>{{"src/app.py", 12, sha256_hex("print('hi')\n")},
                                                    {"varnex.json", 3, sha256_hex("{}\n")}}));
  EXPECT_EQ(record->handoff, (HandoffAnswers{{"risks", "none"}, {"testing", "ran it"}}));
  EXPECT_EQ(record->aiUse, "autocomplete");
  EXPECT_EQ(record->state, FreezeState::frozen);
  EXPECT_EQ(record->sendAttempts, 0U);
  EXPECT_FALSE(record->lastAttemptAt || record->lastError || record->receipt || record->receiptMatches);
  expect_files_match(*record);
  EXPECT_FALSE(std::filesystem::exists(folder() / "archive.json.tmp"));
  EXPECT_EQ(testing_support::mode_of(folder()), 0700u);  // the user's own, like the rest of the data folder
}

// A write killed between its first byte and its rename leaves its temporary
// file; the next write into the folder, a freeze or a record write of the
// send step, removes what it finds. One that a writer holds stays.
TEST_F(Freeze, TemporaryFilesOfAKilledWriteGoWithTheNextWrite) {
  write_project();
  auto frozen = freeze();
  ASSERT_TRUE(frozen) << error_message(frozen.error());
  FrozenSubmission rejected = *frozen;
  rejected.state = FreezeState::rejected;
  struct Case {
    const char* name;
    const FrozenSubmission& before;  // the record the write finds
    std::function<bool()> write;
  };
  const std::vector<Case> cases = {
      {"a freeze anew", rejected, [&] { return bool(freeze()); }},
      {"a record write of the send step", *frozen, [&] { return bool(write_frozen_submission(folder(), *frozen)); }},
  };
  const std::vector<std::string> left = {new_temp_name("intent.json"), new_temp_name("archive.zip")};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(write_frozen_submission(folder(), c.before));
    for (const auto& name : left) write_text(folder() / name, std::string(100000, 'p'));
    ASSERT_TRUE(c.write());
    for (const auto& name : left) EXPECT_FALSE(std::filesystem::exists(folder() / name)) << name;
    EXPECT_TRUE(read_frozen_submission(folder()));
  }

  // A writer holding its temporary file (its lock taken) keeps it.
  const std::string live = new_temp_name("archive.zip");
  write_text(folder() / live, "being written");
  const int held = ::open((folder() / live).c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(held, F_OFD_SETLK, &lock), 0);
  EXPECT_TRUE(write_frozen_submission(folder(), *frozen));
  EXPECT_EQ(read_text(folder() / live), "being written");
  ::close(held);
}

TEST_F(Freeze, ReusesARecordThatWasNotRejected) {
  write_project();
  auto first = freeze({{"testing", "first"}}, "first");
  ASSERT_TRUE(first);
  for (const FreezeState state : {FreezeState::frozen, FreezeState::interrupted, FreezeState::accepted}) {
    SCOPED_TRACE(json::enum_text(state));
    FrozenSubmission stored = *first;
    stored.state = state;
    stored.sendAttempts = 3;
    ASSERT_TRUE(write_frozen_submission(folder(), stored));
    const std::string archive = read_text(folder() / "archive.zip");
    write_text(project() / "src" / "app.py", "print('changed')\n");

    auto again = freeze({{"testing", "second"}}, "second");
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, stored);
    EXPECT_EQ(read_text(folder() / "archive.zip"), archive);
    expect_files_match(stored);
  }
}

TEST_F(Freeze, ARejectedRecordIsFrozenAnew) {
  write_project();
  auto first = freeze();
  ASSERT_TRUE(first);
  FrozenSubmission rejected = *first;
  rejected.state = FreezeState::rejected;
  rejected.sendAttempts = 1;
  rejected.lastError = "already submitted";
  ASSERT_TRUE(write_frozen_submission(folder(), rejected));
  write_text(project() / "notes.md", "new file\n");

  auto again = freeze({{"testing", "again"}}, "again");
  ASSERT_TRUE(again) << error_message(again.error());
  EXPECT_NE(again->clientSubmissionId, first->clientSubmissionId);
  EXPECT_EQ(again->sendAttempts, 0U);
  EXPECT_EQ(again->state, FreezeState::frozen);
  EXPECT_FALSE(again->lastError);
  EXPECT_EQ(again->files.size(), 3U);
  EXPECT_EQ(again->handoff, (HandoffAnswers{{"testing", "again"}}));
  expect_files_match(*again);
}

TEST_F(Freeze, ADamagedRecordStopsTheFreezeAndStays) {
  write_project();
  write_text(folder() / "intent.json", "{\"clientSub");
  write_text(folder() / "archive.zip", "old archive");
  auto record = freeze();
  ASSERT_FALSE(record);
  EXPECT_EQ(record.error(), AppError::integrity("the submission record on this computer is damaged"));
  EXPECT_EQ(read_text(folder() / "intent.json"), "{\"clientSub");
  EXPECT_EQ(read_text(folder() / "archive.zip"), "old archive");
}

TEST_F(Freeze, AProjectWithNothingToPackLeavesTheTaskUnfrozen) {
  std::filesystem::create_directories(project());
  write_text(project() / ".env", "SECRET=1");
  FrozenSubmission rejected;
  rejected.state = FreezeState::rejected;
  ASSERT_TRUE(write_frozen_submission(folder(), rejected));

  auto record = freeze();
  ASSERT_FALSE(record);
  EXPECT_EQ(record.error(), AppError::execution("the project folder has no files to submit"));
  EXPECT_FALSE(std::filesystem::exists(folder() / "intent.json"));
  EXPECT_TRUE(std::filesystem::exists(folder() / "archive.zip"));
}

TEST_F(Freeze, ProblemsAndAForeignProjectFolderFailBeforeAnythingIsWritten) {
  write_project();
  write_text(project() / "big.txt", std::string(kMaxFileBytes + 1, 'b'));
  auto problems = freeze();
  ASSERT_FALSE(problems);
  EXPECT_EQ(problems.error(), AppError::execution("big.txt is larger than 1 MB. Remove large data or generated files."));

  auto elsewhere = local();
  elsewhere.projectDir = (temp / "elsewhere").string();
  auto escaped = freeze_authored_submission(dirs, folder(), testing::kTask, "shop-api", {}, "", elsewhere, clock);
  ASSERT_FALSE(escaped);
  EXPECT_EQ(escaped.error().kind(), ErrorKind::PathEscape);
  EXPECT_FALSE(std::filesystem::exists(folder()));
}

TEST_F(Freeze, AProjectFolderReplacedByALinkIsNeverPacked) {
  const fs::path outside = temp / "outside";
  write_text(outside / "shop-api" / "key.txt", "outside secret");
  write_text(outside / "shop-api" / "varnex.json", "{}\n");
  const fs::path task = project().parent_path();
  struct Case {
    const char* what;
    fs::path linked;
    fs::path target;
  };
  const Case cases[] = {{"the project folder", project(), outside / "shop-api"}, {"the task's folder", task, outside}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(temp / "docs");
    fs::create_directories(c.linked.parent_path());
    fs::create_directory_symlink(c.target, c.linked);
    auto record = freeze();
    EXPECT_FALSE(record);
    if (!record) {
      EXPECT_EQ(record.error(), AppError::execution(std::string(kLinkedProjectFolder)));
    }
    EXPECT_FALSE(fs::exists(folder()));
  }
}

class Seal : public Freeze {
 protected:
  Result<FrozenSubmission> seal(const std::vector<FrozenFile>& reviewed) {
    return seal_editor_submission(dirs, folder(), testing::kTask, "shop-api", {{"testing", "t"}}, "none", local(),
                                  clock, reviewed, changed);
  }
  std::vector<FrozenFile> reviewed_now() const {
    auto hashed = hash_project_files(project(), {"varnex.json", "src/app.py"});
    EXPECT_TRUE(hashed);
    return hashed.value_or(std::vector<FrozenFile>{});
  }
  std::vector<std::string> changed{"left over"};
};

TEST_F(Seal, TheReviewedFilesFreeze) {
  write_project();
  auto record = seal(reviewed_now());
  ASSERT_TRUE(record) << error_message(record.error());
  EXPECT_EQ(changed, std::vector<std::string>{});
  EXPECT_EQ(record->files, reviewed_now());
  expect_files_match(*record);
}

TEST_F(Seal, FilesThatDifferFromTheReviewFailWithTheirPaths) {
  write_project();
  auto reviewed = reviewed_now();
  write_text(project() / "src" / "app.py", "print('edited after review')\n");
  write_text(project() / "extra.md", "never reviewed\n");
  auto record = seal(reviewed);
  ASSERT_FALSE(record);
  EXPECT_EQ(record.error(), AppError::execution("files changed while the submission was being sealed"));
  EXPECT_EQ(changed, (std::vector<std::string>{"extra.md", "src/app.py"}));
  EXPECT_FALSE(std::filesystem::exists(folder()));
}

TEST(FindChangedFiles, ComparesReviewWithArchiveAndArchiveWithDisk) {
  const FrozenFile a{"a", 1, "1"};
  const FrozenFile a_edited{"a", 1, "2"};
  const FrozenFile a_longer{"a", 2, "1"};
  const FrozenFile b{"b", 1, "1"};
  struct ChangeCase {
    const char* name;
    std::vector<FrozenFile> reviewed, archive, disk;
    std::vector<std::string> changed;
  };
  const std::vector<ChangeCase> cases = {
      {"all agree", {a, b}, {b, a}, {a, b}, {}},
      {"edited after review", {a_edited, b}, {a, b}, {a, b}, {"a"}},
      {"edited after packing", {a, b}, {a, b}, {a_edited, b}, {"a"}},
      {"a size alone", {a_longer}, {a}, {a}, {"a"}},
      {"packed but not reviewed", {a}, {a, b}, {a, b}, {"b"}},
      {"reviewed but not packed", {a, b}, {a}, {a}, {"b"}},
      {"review and disk agree, the archive differs", {a}, {a_edited}, {a}, {"a"}},
      {"a digest in upper case", {FrozenFile{"a", 1, "AB"}}, {FrozenFile{"a", 1, "ab"}}, {FrozenFile{"a", 1, "ab"}},
       {"a"}},
      {"nothing reviewed", {}, {b, a}, {a, b}, {"a", "b"}},
      {"a reviewed file deleted before packing", {a, b}, {b}, {b}, {"a"}},
      {"a path listed twice, the last entry counts", {a_edited, a}, {a, a_edited, a}, {a_edited, a}, {}},
      {"a later duplicate that differs", {a, a_edited}, {a}, {a}, {"a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(find_changed_files(c.reviewed, c.archive, c.disk), c.changed);
  }
}

TEST_F(Freeze, HashingReadsEveryFileOrFails) {
  write_project();
  auto hashed = hash_project_files(project(), {"varnex.json", "src/app.py"});
  ASSERT_TRUE(hashed);
  EXPECT_EQ(hashed->front().path, "src/app.py");
  auto missing = hash_project_files(project(), {"varnex.json", "gone.txt"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), io_error_from_errno(ENOENT));
}

}  // namespace
}  // namespace varnex::task::handin
