// The editor seal against the loopback platform: the review compared with
// the packed and the on-disk files, then the send it shares with the
// authored submit.
#include <functional>
#include <thread>

#include "task/authored/authored_fixture.hpp"
#include "fake_platform/held_reply.hpp"
#include "task/handin/frozen_record.hpp"
#include "task/editor/seal.hpp"

namespace varnex::task::editor {
namespace {

using task::authored::testing::kTaskId;
using task::authored::testing::read_text;
using task::authored::testing::write_text;
using fake::Reply;
using records::FrozenFile;
using records::FrozenSubmission;
using records::SealStatus;

using Answers = std::map<std::string, std::string>;

// Gives every test a task record and a project of two files, with helpers that read the frozen
// record from disk, build a review and play the platform's side of the send.
class Seal : public task::authored::testing::AuthoredWorld {
 protected:
  Seal() {
    write_record();
    write_project({{"README.md", "# Shop\n"}, {"src/app.py", "print(1)\n"}});
  }

  std::filesystem::path folder() const { return state_file("submission"); }
  std::string submit_path() const { return authored_path("/submit"); }
  std::size_t sent() const { return server.requests_to("POST", submit_path()).size(); }

  // Two layers are checked: the read may fail, or it may succeed and find no record. A missing
  // record is reported with EXPECT and replaced by an empty one, because ASSERT cannot return from
  // a function with a value.
  FrozenSubmission on_disk() const {
    auto record = task::handin::read_frozen_submission(folder());
    EXPECT_TRUE(record && *record);
    return record && *record ? **record : FrozenSubmission{};
  }
  // What the candidate reviews: the project's files as they are now.
  std::vector<FrozenFile> manifest() const {
    // Hashes just these two names, so a file a test adds later is missing from the review, as the
    // notes.txt case needs.
    auto files = task::handin::hash_project_files(project_dir(), {"README.md", "src/app.py"});
    EXPECT_TRUE(files);
    return files.value_or(std::vector<FrozenFile>{});
  }
  // A receipt naming the record on disk when the request comes.
  Reply receipt_reply() const {
    // Reading the record inside the handler means it must already be on disk when the request
    // arrives. The receipt then repeats its submission id and digests, which is what makes
    // receiptMatches true.
    const FrozenSubmission record = on_disk();
    nlohmann::json files = nlohmann::json::array();
    for (const auto& file : record.files) files.push_back({{"path", file.path}, {"sha256", file.sha256}});
    return Reply::json_value(200,
                             {{"receipt", {{"clientSubmissionId", record.clientSubmissionId}, {"files", files}}}});
  }
  void accept() {
    server.on("POST", submit_path()).handle([this](const fake::RecordedRequest&) { return receipt_reply(); });
  }

  // Goes through the seal command with default handoff answers, so most tests vary just the
  // review.
  Result<EditorSealResult> seal(const std::vector<FrozenFile>& reviewed, const Answers& handoff = {{"risks", "none"}}) {
    return sim_files_seal(eng_state, kTaskId, handoff, "none", reviewed);
  }
};

TEST_F(Seal, TheReviewedFilesAreFrozenAndSent) {
  sign_in.sign_in_as();
  accept();
  auto result = seal(manifest());
  ASSERT_TRUE(result) << error_message(result.error());
  EXPECT_EQ(result->status, SealStatus::sealed);
  EXPECT_FALSE(result->changed);
  ASSERT_TRUE(result->submission);
  EXPECT_EQ(result->submission->state, FreezeState::accepted);
  EXPECT_EQ(result->submission->receiptMatches, true);
  EXPECT_EQ(result->submission->files, manifest());
  // The returned record has to equal the stored one, so the state change to accepted must be on
  // disk before the seal returns.
  EXPECT_EQ(*result->submission, on_disk());
  EXPECT_EQ(sent(), 1U);
  // The reply the page gets: the record as an object under "submission".
  const auto reply = nlohmann::json::parse(varnex::json::to_json_text(*result));
  EXPECT_EQ(reply["status"], "sealed");
  EXPECT_TRUE(reply["submission"].is_object());
  // The list of changed files is left out of the reply when it has no value, not sent as null.
  EXPECT_FALSE(reply.contains("changed"));
}

TEST_F(Seal, AReviewThatDiffersLeavesTheSubmissionFolderAsItWas) {
  sign_in.sign_in_as();
  accept();
  // An earlier rejected hand-in, which a seal that goes ahead would replace.
  server.on("POST", submit_path()).reply(Reply::status_only(422));
  // The 422 reply replaces the accepting handler and ends this hand-in as rejected, which leaves
  // an intent.json and an archive.zip to compare against.
  ASSERT_TRUE(seal(manifest()));
  ASSERT_EQ(on_disk().state, FreezeState::rejected);
  const std::string intent = read_text(folder() / "intent.json");
  const std::string archive = read_text(folder() / "archive.zip");
  // Forgets the rejected send, so the count at the end covers the compared seals alone.
  server.clear_requests();

  const auto reviewed = manifest();
  // The digest is right apart from its letter case. It must count as a difference, since digests
  // are compared as text.
  FrozenFile upper = reviewed[1];
  for (auto& c : upper.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct ReviewCase {
    const char* name;
    std::vector<FrozenFile> reviewed;
    std::function<void()> change;
    std::vector<std::string> changed;
  };
  // A difference in either direction names the path: changed digests, files on disk but not in the
  // review, and reviewed files no longer on disk. With nothing reviewed, both project files are
  // listed.
  const std::vector<ReviewCase> cases = {
      {"a file edited after the review", reviewed,
       [&] { write_text(project_dir() / "src" / "app.py", "print(2)\n"); }, {"src/app.py"}},
      {"a digest in upper case", {reviewed[0], upper}, [] {}, {"src/app.py"}},
      {"nothing reviewed", {}, [] {}, {"README.md", "src/app.py"}},
      {"a reviewed file deleted", reviewed, [&] { std::filesystem::remove(project_dir() / "src" / "app.py"); },
       {"src/app.py"}},
      {"a file added after the review", reviewed, [&] { write_text(project_dir() / "notes.txt", "new\n"); },
       {"notes.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts both files back to their reviewed text, undoing an edit or a deletion by the case
    // before. notes.txt is removed separately, and removing a missing file is no error.
    write_project({{"README.md", "# Shop\n"}, {"src/app.py", "print(1)\n"}});
    std::filesystem::remove(project_dir() / "notes.txt");
    c.change();
    auto result = seal(c.reviewed);
    ASSERT_TRUE(result) << error_message(result.error());
    EXPECT_EQ(result->status, SealStatus::changed);
    EXPECT_EQ(result->changed, c.changed);
    EXPECT_FALSE(result->submission);
    EXPECT_EQ(read_text(folder() / "intent.json"), intent);
    EXPECT_EQ(read_text(folder() / "archive.zip"), archive);
  }
  EXPECT_EQ(sent(), 0U);
}

TEST_F(Seal, AFrozenRecordIsSentAgainWithoutAComparison) {
  sign_in.sign_in_as();
  // A 503 leaves the record interrupted instead of rejected, so the next seal sends it again.
  // lastError takes its text from the reply's error field.
  server.on("POST", submit_path()).reply(Reply::json_value(503, {{"error", "busy"}}));
  auto interrupted = seal(manifest());
  ASSERT_TRUE(interrupted) << error_message(interrupted.error());
  ASSERT_TRUE(interrupted->submission);
  EXPECT_EQ(interrupted->submission->state, FreezeState::interrupted);
  EXPECT_EQ(interrupted->submission->lastError, "busy");

  // Whatever the review holds now, the frozen archive goes again.
  write_text(project_dir() / "src" / "app.py", "print('edited')\n");
  accept();
  // An empty review would be answered with changed if it were compared, and the new handoff answer
  // must not reach the frozen archive either.
  auto sealed = seal({}, {{"risks", "another answer"}});
  ASSERT_TRUE(sealed) << error_message(sealed.error());
  EXPECT_EQ(sealed->status, SealStatus::sealed);
  ASSERT_TRUE(sealed->submission);
  EXPECT_EQ(sealed->submission->state, FreezeState::accepted);
  EXPECT_EQ(sealed->submission->sendAttempts, 2U);
  const auto requests = server.requests_to("POST", submit_path());
  ASSERT_EQ(requests.size(), 2U);
  // Equal bodies show that the second send used the stored archive and did not pack the edited
  // app.py again.
  EXPECT_EQ(requests[1].body, requests[0].body);

  // Accepted: the record comes back as it is, nothing is sent or written.
  const std::string intent = read_text(folder() / "intent.json");
  // The count of requests stays at 2 and intent.json stays the same, so sealing an accepted task
  // can be repeated without effect.
  auto after = seal({});
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, SealStatus::sealed);
  EXPECT_EQ(after->submission, sealed->submission);
  EXPECT_EQ(sent(), 2U);
  EXPECT_EQ(read_text(folder() / "intent.json"), intent);
}

TEST_F(Seal, RefusalsEndTheSealBeforeAnyComparison) {
  sign_in.sign_in_as();
  accept();
  struct RefusalCase {
    const char* name;
    std::string id;
    Answers handoff;
    std::function<void()> prepare;
    std::string error;
  };
  // big.txt stays in the project once written, so its case has to come last.
  const std::vector<RefusalCase> cases = {
      {"an answer over the limit", std::string(kTaskId), {{"risks", std::string(8'001, 'a')}}, [] {},
       "execution error: the handoff answers are longer than the task allows"},
      {"not a task id", "nope", {}, [] {}, "file not found: engineering task"},
      {"a file over 1 MB", std::string(kTaskId), {},
       [&] { write_text(project_dir() / "big.txt", std::string(1'048'577, 'a')); },
       "execution error: big.txt is larger than 1 MB. Remove large data or generated files."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    // The review is empty while the project has files, so a seal that reached the comparison would
    // answer changed instead of the error expected here.
    auto result = sim_files_seal(eng_state, c.id, c.handoff, "", {});
    ASSERT_FALSE(result);
    EXPECT_EQ(error_message(result.error()), c.error);
    // A refusal must come before the submission folder is created.
    EXPECT_FALSE(std::filesystem::exists(folder()));
  }
  EXPECT_EQ(sent(), 0U);
}

// While the authored submit's send is held by the platform, a second
// submit or a seal of the task is refused at once and sends nothing; the
// held one ends accepted.
TEST_F(Seal, ASubmitOrSealWhileOneOfTheTaskIsSentIsRefusedAtOnce) {
  sign_in.sign_in_as();
  struct Case {
    const char* name;
    std::function<Result<void>()> second;
  };
  // The two calls return different result types. This keeps the error and drops the value, so one
  // Case type fits both.
  const auto answer_of = [](const auto& result) -> Result<void> {
    if (!result) return fail(result.error());
    return {};
  };
  const std::vector<Case> cases = {
      {"a second submit",
       [&] { return answer_of(task::authored::eng_authored_submit(state, kTaskId, {{"risks", "none"}}, "none")); }},
      {"a seal", [&] { return answer_of(seal(manifest())); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case leaves an interrupted record. Without this the second would send that one
    // again and count 2 attempts instead of 1.
    std::filesystem::remove_all(folder());
    server.clear_requests();
    fake::HeldReply held;
    server.on("POST", submit_path()).handle(held.responder(Reply::status_only(503)));
    // Starts as a failure, so a thread that did not store its answer shows up as "not run".
    Result<FrozenSubmission> submitted = fail(AppError::io("not run"));
    std::thread submit(
        [&] { submitted = task::authored::eng_authored_submit(state, kTaskId, {{"risks", "none"}}, "none"); });
    // The second call must start after the request has reached the platform. Earlier, it could win
    // the race and be the one that is sent.
    held.wait_arrived();
    const auto second = c.second();
    // This is checked before the reply is let go, so a second call that blocked until the guard
    // released it is told apart from one refused at once.
    EXPECT_FALSE(held.let_go_by_guard()) << "the second call waited for the first";
    held.let_go();
    // The join comes before the ASSERT lines, because returning with a joinable thread would end
    // the whole program. It also makes submitted readable without a lock.
    submit.join();
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), AppError::execution("this submission is already being sent"));
    ASSERT_TRUE(submitted) << error_message(submitted.error());
    // The released reply is a 503, so the first submission ends interrupted after its single
    // attempt.
    EXPECT_EQ(submitted->state, FreezeState::interrupted);
    EXPECT_EQ(submitted->sendAttempts, 1U);
    EXPECT_EQ(on_disk(), *submitted);
    EXPECT_EQ(sent(), 1U);
  }
}

}  // namespace
}  // namespace varnex::task::editor
