// The authored submit against the loopback platform: the freeze, the send
// and what each outcome leaves in intent.json.
#include <functional>

#include "authored_fixture.hpp"
#include "task/handin/frozen_record.hpp"
#include "support/unprivileged.hpp"

namespace varnex::task::authored {
namespace {

using fake::Reply;
using records::FrozenSubmission;
using testing::kTaskId;
using testing::read_text;
using testing::write_text;

using Answers = std::map<std::string, std::string>;

// Writes a record and a project of two files but does not sign in. A test that wants to send calls
// sign_in_as itself, which leaves the signed-out case to a test that does not.
class Submit : public testing::AuthoredWorld {
 protected:
  Submit() {
    write_record();
    write_project({{"README.md", "# Shop\n"}, {"src/app.py", "print(1)\n"}});
  }

  std::filesystem::path folder() const { return state_file("submission"); }
  std::string submit_path() const { return authored_path("/submit"); }
  std::size_t sent() const { return server.requests_to("POST", submit_path()).size(); }

  // Reads the frozen record back. The method returns a value, so it cannot use ASSERT; when the
  // read fails, the test is marked as failed and an empty record comes back.
  FrozenSubmission on_disk() const {
    auto record = task::handin::read_frozen_submission(folder());
    EXPECT_TRUE(record && *record);
    return record && *record ? **record : FrozenSubmission{};
  }

  // A receipt naming the record's files (or other ones).
  static nlohmann::json receipt_for(const FrozenSubmission& record, bool same_files = true) {
    nlohmann::json files = nlohmann::json::array();
    for (const auto& file : record.files) {
      // With same_files false the paths stay right and just the digests differ.
      files.push_back({{"path", file.path}, {"sha256", same_files ? file.sha256 : std::string(64, '0')}});
    }
    return {{"clientSubmissionId", record.clientSubmissionId}, {"submissionId", "sub-1"}, {"files", files}};
  }
  // Answers with a receipt built from the record on disk when the request comes.
  void accept(bool same_files = true) {
    // The submission's id is not known until submit has frozen the record, so the receipt is made
    // when the request arrives. That works only if the record is on disk before the send.
    server.on("POST", submit_path()).handle([this, same_files](const fake::RecordedRequest&) {
      return Reply::json_value(200, {{"receipt", receipt_for(on_disk(), same_files)}});
    });
  }

  Result<FrozenSubmission> submit(const Answers& handoff = {{"risks", "none"}}, std::string_view ai_use = "none") {
    return eng_authored_submit(state, kTaskId, handoff, ai_use);
  }
};

TEST_F(Submit, AReceiptAcceptsAndAnAcceptedRecordIsNeverSentAgain) {
  sign_in.sign_in_as();
  for (const bool same_files : {true, false}) {
    SCOPED_TRACE(same_files ? "the receipt names the frozen files" : "the receipt names other files");
    // An accepted record left from the pass before would be handed back without a send.
    std::filesystem::remove_all(folder());
    server.clear_requests();
    accept(same_files);
    auto record = submit();
    ASSERT_TRUE(record) << error_message(record.error());
    // A receipt that names other digests still accepts the submission. The mismatch is kept in
    // receiptMatches and is not an error.
    EXPECT_EQ(record->state, FreezeState::accepted);
    EXPECT_EQ(record->receiptMatches, same_files);
    EXPECT_EQ(record->sendAttempts, 1U);
    EXPECT_FALSE(record->lastError);
    EXPECT_EQ(record->handoff, (Answers{{"risks", "none"}}));
    EXPECT_EQ(on_disk(), *record);
    EXPECT_EQ(sent(), 1U);

    const std::string bytes = read_text(folder() / "intent.json");
    // The new answers are ignored: the record, its bytes on disk and the number of requests all
    // stay as they were.
    auto again = submit({{"risks", "other answers"}}, "other");
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *record);
    EXPECT_EQ(sent(), 1U);
    EXPECT_EQ(read_text(folder() / "intent.json"), bytes);
  }
}

TEST_F(Submit, BusyInterruptsARejectionFreezesAnewOnTheNextCall) {
  sign_in.sign_in_as();
  // Three calls get three replies in turn: a 503 with an error text, a bare 422 and a receipt.
  server.on("POST", submit_path())
      .reply(Reply::json_value(503, {{"error", "busy"}}))
      .then(Reply::status_only(422))
      .handle([this](const fake::RecordedRequest&) {
        return Reply::json_value(200, {{"receipt", receipt_for(on_disk())}});
      });

  auto busy = submit();
  ASSERT_TRUE(busy) << error_message(busy.error());
  // A 503 leaves the record open for another try, and the text of the reply's error member becomes
  // lastError.
  EXPECT_EQ(busy->state, FreezeState::interrupted);
  EXPECT_EQ(busy->lastError, "busy");
  EXPECT_EQ(busy->sendAttempts, 1U);
  EXPECT_EQ(on_disk(), *busy);

  auto rejected = submit();
  ASSERT_TRUE(rejected) << error_message(rejected.error());
  EXPECT_EQ(rejected->state, FreezeState::rejected);
  // This reply carries no error text, so the status code stands in as the message.
  EXPECT_EQ(rejected->lastError, "HTTP 422");
  EXPECT_EQ(rejected->sendAttempts, 2U);
  // The second send goes out under the same id, with the attempts counted on from 1.
  EXPECT_EQ(rejected->clientSubmissionId, busy->clientSubmissionId);

  // After a rejection the next call freezes anew: another id, the answers passed now, and attempts
  // starting from 1 again.
  auto fresh = submit({{"risks", "fixed"}}, "a little");
  ASSERT_TRUE(fresh) << error_message(fresh.error());
  EXPECT_NE(fresh->clientSubmissionId, busy->clientSubmissionId);
  EXPECT_EQ(fresh->handoff, (Answers{{"risks", "fixed"}}));
  EXPECT_EQ(fresh->aiUse, "a little");
  EXPECT_EQ(fresh->sendAttempts, 1U);
  EXPECT_EQ(fresh->state, FreezeState::accepted);
  const auto requests = server.requests_to("POST", submit_path());
  ASSERT_EQ(requests.size(), 3U);
  EXPECT_EQ(requests[2].json()["client_submission_id"], fresh->clientSubmissionId);
  EXPECT_EQ(requests[2].json()["handoff"], nlohmann::json({{"risks", "fixed"}}));
}

TEST_F(Submit, AnInterruptedSubmissionResendsWhatWasFrozen) {
  sign_in.sign_in_as();
  server.on("POST", submit_path()).reply(Reply::status_only(503));
  ASSERT_TRUE(submit());
  // The edits after the freeze touch a file, add another and change the answers, and none of them
  // may show in the second request.
  write_text(project_dir() / "src" / "app.py", "print('edited since')\n");
  write_text(project_dir() / "new.txt", "added since\n");
  auto again = submit({{"risks", "edited answer"}}, "edited");
  ASSERT_TRUE(again) << error_message(again.error());
  EXPECT_EQ(again->sendAttempts, 2U);
  const auto requests = server.requests_to("POST", submit_path());
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_EQ(requests[1].body, requests[0].body);
  EXPECT_EQ(requests[1].json()["handoff"], nlohmann::json({{"risks", "none"}}));
}

TEST_F(Submit, SignedOutFailsWithTheAttemptCounted) {
  // The attempt is counted and saved although there is no sign-in, so the caller gets an error
  // while the record on disk is left interrupted, the state from which a later call sends again.
  auto record = submit();
  ASSERT_FALSE(record);
  EXPECT_EQ(error_message(record.error()), "authentication required: not signed in");
  const FrozenSubmission stored = on_disk();
  EXPECT_EQ(stored.state, FreezeState::interrupted);
  EXPECT_EQ(stored.lastError, "authentication required: not signed in");
  EXPECT_EQ(stored.sendAttempts, 1U);
  EXPECT_TRUE(stored.lastAttemptAt);
  EXPECT_EQ(sent(), 0U);
}

TEST_F(Submit, AnArchiveChangedOrRemovedIsNotSentOrCounted) {
  sign_in.sign_in_as();
  server.on("POST", submit_path()).reply(Reply::status_only(503));
  ASSERT_TRUE(submit());
  const FrozenSubmission interrupted = on_disk();
  const std::string archive = read_text(folder() / "archive.zip");
  struct SpoilCase {
    const char* name;
    std::function<void()> spoil;
    std::string_view message_start;
  };
  const std::vector<SpoilCase> cases = {
      {"changed", [&] { write_text(folder() / "archive.zip", archive + "x"); },
       "the frozen submission archive on this computer changed after it was frozen"},
      {"removed", [&] { std::filesystem::remove(folder() / "archive.zip"); },
       "the frozen submission archive is missing from this computer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The good archive goes back first, so each row spoils it afresh.
    write_text(folder() / "archive.zip", archive);
    c.spoil();
    // The second call shows that a refusal changes nothing: it fails the same way, and the record
    // still has its one attempt.
    for (int call = 0; call < 2; ++call) {
      auto record = submit();
      ASSERT_FALSE(record);
      EXPECT_EQ(record.error().kind(), ErrorKind::Integrity);
      EXPECT_TRUE(record.error().text().starts_with(c.message_start)) << error_message(record.error());
      EXPECT_EQ(on_disk(), interrupted);
    }
  }
  EXPECT_EQ(sent(), 1U);
}

// A folder the candidate may not read fails the submit before anything is
// frozen or sent, named below the project folder.
TEST_F(Submit, AnUnreadableFolderIsNamedAndNothingIsSent) {
  sign_in.sign_in_as();
  accept();
  write_text(project_dir() / "src" / "locked" / "a.txt", "a");
  // The unprivileged run has to reach the rest of the tree, so that locked is the one folder it
  // cannot read.
  testing_support::readable_for_everyone(temp.path());
  std::filesystem::permissions(project_dir() / "src" / "locked", std::filesystem::perms::none);
  // Root can read a folder whatever its mode, so a test run as root would not meet the error
  // without this.
  const auto answer = testing_support::run_unprivileged([&] {
    auto record = submit();
    return record ? std::string("submitted") : error_message(record.error());
  });
  // Gives the permissions back so that the temporary folder can be cleared afterwards.
  std::filesystem::permissions(project_dir() / "src" / "locked", std::filesystem::perms::owner_all);
  EXPECT_EQ(answer, "io error: src/locked could not be read: Permission denied (os error 13)");
  EXPECT_EQ(sent(), 0U);
}

TEST_F(Submit, RefusalsBeforeAnythingIsFrozen) {
  sign_in.sign_in_as();
  accept();
  Answers many;
  // The answers are empty, so what is refused is their number, 51, and not their length.
  for (int i = 0; i < 51; ++i) many["q" + std::to_string(i)] = "";
  std::string four_byte;
  // Each character takes four bytes, 32,000 in all, and the row that uses them is accepted, so the
  // limit of 8,000 counts characters.
  for (int i = 0; i < 8'000; ++i) four_byte += "\xF0\x9F\x98\x80";
  const std::string too_long = "execution error: the handoff answers are longer than the task allows";
  struct LimitCase {
    const char* name;
    std::string id;
    Answers handoff;
    std::string ai_use;
    bool record;
    std::string error;  // empty: submitted
  };
  const std::vector<LimitCase> cases = {
      {"51 empty answers", std::string(kTaskId), many, "", true, too_long},
      {"an answer of 8,001 characters", std::string(kTaskId), {{"risks", std::string(8'001, 'a')}}, "", true,
       too_long},
      {"an AI-use note of 4,001 characters", std::string(kTaskId), {}, std::string(4'001, 'a'), true, too_long},
      {"not a task id", "../etc", {}, "", true, "file not found: engineering task"},
      {"no local record", std::string(kTaskId), {}, "", false,
       "file not found: the project folder for this task (download the starter first)"},
      {"8,000 four-byte characters and 4,000 of AI use", std::string(kTaskId), {{"risks", four_byte}},
       std::string(4'000, 'a'), true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The refusal rows check that this folder does not exist, so it must be gone before each call.
    std::filesystem::remove_all(folder());
    if (c.record) {
      write_record();
    } else {
      std::filesystem::remove(state_file("json"));
    }
    server.clear_requests();
    auto record = eng_authored_submit(state, c.id, c.handoff, c.ai_use);
    if (c.error.empty()) {
      ASSERT_TRUE(record) << error_message(record.error());
      EXPECT_EQ(record->handoff, c.handoff);
      EXPECT_EQ(sent(), 1U);
      continue;
    }
    ASSERT_FALSE(record);
    EXPECT_EQ(error_message(record.error()), c.error);
    // With no folder there is no frozen record, so a later call is not tied to the refused
    // answers.
    EXPECT_FALSE(std::filesystem::exists(folder()));
    EXPECT_EQ(sent(), 0U);
  }
}

}  // namespace
}  // namespace varnex::task::authored
