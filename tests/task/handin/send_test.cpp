// Sending a frozen submission to the loopback platform, the record on disk
// checked after each step.
#include <atomic>
#include <thread>

#include "fake_platform/auth_routes.hpp"
#include "fake_platform/fake_platform.hpp"
#include "fake_platform/held_reply.hpp"
#include "task/handin/send.hpp"
#include "handin_fixture.hpp"
#include "support/outside_folder.hpp"

namespace varnex::task::handin {
namespace {

using fake::Reply;
using testing::read_text;
using testing::write_text;

// Shared by the routes the tests set up and by the request counts, so a count of zero means
// nothing reached the very path that would have answered.
const std::string kSubmitPath = "/api/eng/attempts/" + std::string(testing::kTask) + "/authored/submit";

// The constructor writes a project and freezes it, so a test begins with intent.json and
// archive.zip in folder() and a record in state frozen. A test then scripts the server, calls
// send(), and compares the record it returns with on_disk(). Tests that need a sign-in ask for it
// themselves; the constructor leaves the world signed out.
class Send : public testing::TaskWorld {
 protected:
  Send() {
    write_project();
    auto record = freeze({{"testing", "ran it"}, {"risks", "none"}}, "autocomplete");
    // The text after << is evaluated on failure alone, so error() is not read from a result that
    // holds a value.
    EXPECT_TRUE(record) << error_message(record.error());
    // ASSERT_TRUE cannot be used in a constructor, so a failed freeze carries on with an empty
    // record instead of reading a missing value.
    frozen = record.value_or(FrozenSubmission{});
  }

  // Two layers are opened here: the read itself must succeed, and it must have found a record. If
  // either is missing the check fails and an empty record is returned, because a function that
  // returns a value cannot use ASSERT_TRUE.
  FrozenSubmission on_disk() const {
    auto record = read_frozen_submission(folder());
    EXPECT_TRUE(record && *record);
    return record && *record ? **record : FrozenSubmission{};
  }

  // A receipt that names the frozen files.
  nlohmann::json receipt() const {
    // The files go in back to front, so the project's two files come out swapped. A match against
    // this receipt therefore also shows that the order of the files does not count.
    nlohmann::json files = nlohmann::json::array();
    for (auto it = frozen.files.rbegin(); it != frozen.files.rend(); ++it) {
      files.push_back({{"path", it->path}, {"sha256", it->sha256}, {"bytes", it->bytes}});
    }
    return {{"clientSubmissionId", frozen.clientSubmissionId}, {"submissionId", "sub-1"},
            {"submittedAt", "2026-12-15T11:00:00+00:00"}, {"files", files}};
  }

  // The callback is handed the outgoing request and notes its timeout, so the length of timeouts
  // also tells how many requests were passed to it.
  Result<FrozenSubmission> send() {
    return send_frozen_submission(sign_in.context(), folder(), testing::kTask,
                                  [this](const platform::HttpRequest& r) { timeouts.push_back(r.timeout); });
  }

  // The record as it was right after freezing. Sends change the copy on disk and not this one,
  // which lets a test put the disk back to the start by writing it again.
  FrozenSubmission frozen;
  std::vector<std::optional<std::chrono::milliseconds>> timeouts;
  // Must stay above sign_in, which is built from a reference to it: members are constructed in the
  // order of declaration and destroyed in reverse.
  fake::FakePlatform server;
  fake::FakeSignIn sign_in{server};
};

TEST_F(Send, AnAcceptedSendKeepsTheReceipt) {
  sign_in.sign_in_as();
  // The attempt is on disk before the request arrives.
  std::optional<FrozenSubmission> while_sent;
  server.on("POST", kSubmitPath).handle([&](const fake::RecordedRequest&) {
    // Read inside the handler, when no reply exists yet. The record still says frozen but already
    // counts one attempt, so an attempt whose reply never comes is not lost from the count.
    while_sent = on_disk();
    // The member "extra" stands beside the receipt and must not end up in it; the record keeps
    // just the value under "receipt".
    return Reply::json_value(200, {{"receipt", receipt()}, {"extra", 1}});
  });
  auto sent = send();
  ASSERT_TRUE(sent) << error_message(sent.error());
  EXPECT_EQ(sent->state, FreezeState::accepted);
  EXPECT_EQ(sent->receipt, receipt());
  EXPECT_EQ(sent->receiptMatches, true);
  EXPECT_EQ(sent->sendAttempts, 1U);
  EXPECT_TRUE(sent->lastAttemptAt);
  EXPECT_FALSE(sent->lastError);
  EXPECT_EQ(on_disk(), *sent);
  ASSERT_TRUE(while_sent);
  EXPECT_EQ(while_sent->state, FreezeState::frozen);
  EXPECT_EQ(while_sent->sendAttempts, 1U);
  // The time is set when the attempt is marked, before the request, and the reply does not move
  // it.
  EXPECT_EQ(while_sent->lastAttemptAt, sent->lastAttemptAt);
  // One entry, so one request passed the callback, and it was allowed 300,000 ms, which is five
  // minutes.
  EXPECT_EQ(timeouts, (std::vector<std::optional<std::chrono::milliseconds>>{std::chrono::milliseconds(300'000)}));

  const auto requests = server.requests_to("POST", kSubmitPath);
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_TRUE(requests[0].header("Authorization").value_or("").starts_with("Bearer "));
  const std::string body = requests[0].body;
  const std::string archive = read_text(folder() / "archive.zip");
  // Compared as text, so the exact bytes are fixed. nlohmann::json sorts object keys, which is why
  // "risks" comes before "testing" although freeze was given them the other way round. The sizes
  // count the newline: print('hi') is 11 bytes and 12 with it, and {} is 2 and 3 with it.
  EXPECT_EQ(body, nlohmann::json({{"ai_use", "autocomplete"},
                                  {"client_archive", {{"bytes", archive.size()}, {"sha256", sha256_hex(archive)}}},
                                  {"client_files",
                                   {{{"bytes", 12}, {"path", "src/app.py"}, {"sha256", sha256_hex("print('hi')\n")}},
                                    {{"bytes", 3}, {"path", "varnex.json"}, {"sha256", sha256_hex("{}\n")}}}},
                                  {"client_submission_id", frozen.clientSubmissionId},
                                  {"files",
                                   {{{"content", "print('hi')\n"}, {"path", "src/app.py"}},
                                    {{"content", "{}\n"}, {"path", "varnex.json"}}}},
                                  {"handoff", {{"risks", "none"}, {"testing", "ran it"}}}})
                      .dump());

  // Accepted is final: nothing more is sent.
  auto again = send();
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *sent);
  EXPECT_EQ(server.requests_to("POST", kSubmitPath).size(), 1U);
}

// A 200 without a usable receipt, a 408, a 429 and a 503 leave the record interrupted, while 400,
// 409 and 422 make it rejected. The stored error is the body's "error" when that is a text, even
// an empty one: a 409 with "" stores "" and not "HTTP 409". An "error" that is an object does not
// count, so that 400 stores "HTTP 400".
TEST_F(Send, RepliesAreSortedIntoOutcomes) {
  sign_in.sign_in_as();
  struct ReplyCase {
    const char* name;
    Reply reply;
    FreezeState state;
    std::string last_error;  // a prefix for the cut-off texts
  };
  const std::vector<ReplyCase> cases = {
      {"receipt null", Reply::json(200, R"({"receipt":null})"), FreezeState::interrupted,
       "Varnex answered without a receipt"},
      {"receipt a text", Reply::json(200, R"({"receipt":"ok"})"), FreezeState::interrupted,
       "Varnex answered without a receipt"},
      {"no receipt", Reply::json(200, R"([])"), FreezeState::interrupted, "Varnex answered without a receipt"},
      {"an HTML page", Reply::text(200, "<html>ok</html>"), FreezeState::interrupted,
       "the reply was cut off (error decoding response body)"},
      {"a body cut short", Reply::cut_off(200, R"({"receipt":{"submissionId":"sub-1"}})", 10), FreezeState::interrupted,
       "the reply was cut off ("},
      {"429", Reply::json(429, R"({"error":"slow down"})"), FreezeState::interrupted, "slow down"},
      {"503 without a body", Reply::status_only(503), FreezeState::interrupted, "HTTP 503"},
      {"408", Reply::status_only(408), FreezeState::interrupted, "HTTP 408"},
      {"409 with an error", Reply::json(409, R"({"error":"already submitted"})"), FreezeState::rejected,
       "already submitted"},
      {"409 with an empty error", Reply::json(409, R"({"error":""})"), FreezeState::rejected, ""},
      {"422 empty", Reply::status_only(422), FreezeState::rejected, "HTTP 422"},
      {"400 with an error object", Reply::json(400, R"({"error":{"code":1}})"), FreezeState::rejected, "HTTP 400"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the record as frozen. Otherwise the attempts would add up from case to
    // case and the check for 1 would fail at the second one.
    FrozenSubmission reset = frozen;
    ASSERT_TRUE(write_frozen_submission(folder(), reset));
    server.on("POST", kSubmitPath).reply(c.reply);
    auto sent = send();
    ASSERT_TRUE(sent) << error_message(sent.error());
    EXPECT_EQ(sent->state, c.state);
    // An empty error text still counts as an error being present; the check is on the optional,
    // not on its length.
    ASSERT_TRUE(sent->lastError);
    // An expected text that ends in an open bracket is taken as a prefix, since the rest comes
    // from the decoder. The HTML case ends in a closing bracket and is compared in full, and so is
    // the empty text, which as a prefix would match anything.
    if (std::string_view(c.last_error).ends_with("(")) {
      EXPECT_TRUE(sent->lastError->starts_with(c.last_error)) << *sent->lastError;
    } else {
      EXPECT_EQ(*sent->lastError, c.last_error);
    }
    EXPECT_EQ(sent->sendAttempts, 1U);
    EXPECT_FALSE(sent->receipt);
    EXPECT_EQ(on_disk(), *sent);
  }
}

// The replies are used up in order: the 429 gives attempt 1 and interrupted, the 503 gives attempt
// 2 and interrupted, the 200 gives attempt 3 and accepted. No record is written back between the
// sends, so the count has to come from the disk.
TEST_F(Send, AnInterruptedSendGoesAgainWithTheSameArchiveAndId) {
  sign_in.sign_in_as();
  server.on("POST", kSubmitPath)
      .reply(Reply::json(429, R"({"error":"slow down"})"))
      .then(Reply::status_only(503))
      .then(Reply::json_value(200, {{"receipt", receipt()}}));
  const std::string archive = read_text(folder() / "archive.zip");
  for (const auto& [attempts, state] : std::vector<std::pair<std::uint32_t, FreezeState>>{
           {1, FreezeState::interrupted}, {2, FreezeState::interrupted}, {3, FreezeState::accepted}}) {
    auto sent = send();
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->sendAttempts, attempts);
    EXPECT_EQ(sent->state, state);
    EXPECT_EQ(on_disk(), *sent);
  }
  const auto requests = server.requests_to("POST", kSubmitPath);
  ASSERT_EQ(requests.size(), 3U);
  for (const auto& request : requests) {
    // The bodies must agree byte for byte, so a retry is built from the frozen files and keeps its
    // id. A new id would make the same work look like another submission.
    EXPECT_EQ(request.body, requests[0].body);
    EXPECT_EQ(request.json()["client_submission_id"], frozen.clientSubmissionId);
  }
  EXPECT_EQ(read_text(folder() / "archive.zip"), archive);
}

TEST_F(Send, ARefusedSignInInterruptsOrFails) {
  // A 401 renews the sign-in and interrupts; the request is not sent again.
  sign_in.sign_in_as();
  server.on("POST", kSubmitPath).reply(Reply::json(401, R"({"error":"expired"})"));
  auto refused = send();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->state, FreezeState::interrupted);
  // The stored text is the fixed message for a 401, not the "expired" from the reply body.
  EXPECT_EQ(refused->lastError, "platform error: submit: Varnex did not accept the request; try again");
  EXPECT_EQ(server.requests_to("POST", kSubmitPath).size(), 1U);

}

// The attempt is counted before the sign-in is looked at. The call itself fails, unlike an
// interrupted send that returns a record, yet the disk holds state interrupted, one attempt and
// the reason.
TEST_F(Send, SignedOutFailsAfterMarkingTheRecord) {
  auto signed_out = send();
  ASSERT_FALSE(signed_out);
  EXPECT_EQ(signed_out.error(), AppError::auth("not signed in"));
  const FrozenSubmission stored = on_disk();
  EXPECT_EQ(stored.state, FreezeState::interrupted);
  EXPECT_EQ(stored.sendAttempts, 1U);
  EXPECT_EQ(stored.lastError, "authentication required: not signed in");
  EXPECT_TRUE(server.requests_to("POST", kSubmitPath).empty());
}

TEST_F(Send, NoServerInterrupts) {
  sign_in.sign_in_as();
  // Renew first through the fake, then send to a closed port.
  {
    // This call is given no folder, so it leaves the record alone and the send below still starts
    // from the frozen state.
    auto warm = submit_frozen_submission(sign_in.context(), SubmitBody{}, "warm-up");
    ASSERT_TRUE(warm);
  }
  fake::ScopedEnv env("VARNEX_PLATFORM_URL", std::string("http://127.0.0.1:9"));
  auto sent = send();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->state, FreezeState::interrupted);
  // What follows the colon comes from the network layer and can differ between systems, so the
  // fixed part alone is compared.
  EXPECT_TRUE(sent->lastError->starts_with("platform error: could not reach Varnex: ")) << *sent->lastError;
  EXPECT_EQ(on_disk(), *sent);
}

TEST_F(Send, AnArchiveThatIsNotTheFrozenOneIsNotSent) {
  sign_in.sign_in_as();
  // The route would accept, so a refusal in the cases below has to come from the checks made on
  // this computer.
  server.on("POST", kSubmitPath).reply(Reply::json_value(200, {{"receipt", receipt()}}));
  const std::string archive = read_text(folder() / "archive.zip");
  struct ArchiveCase {
    const char* name;
    std::function<void()> spoil;
    std::string error;  // a prefix
  };
  const std::vector<ArchiveCase> cases = {
      {"deleted", [&] { std::filesystem::remove(folder() / "archive.zip"); },
       "assignment integrity check failed: the frozen submission archive is missing from this computer (No such "
       "file or directory (os error 2))"},
      {"a folder in its place",
       [&] {
         // The file has to go first, since a directory cannot be created where a file already
         // stands.
         std::filesystem::remove(folder() / "archive.zip");
         std::filesystem::create_directory(folder() / "archive.zip");
       },
       "assignment integrity check failed: the frozen submission archive is missing from this computer (Is a "
       "directory (os error 21))"},
      // Opened without blocking: a FIFO nobody writes to cannot hold the send.
      {"a FIFO in its place",
       [&] {
         std::filesystem::remove(folder() / "archive.zip");
         // ASSERT_EQ returns from this lambda and not from the test; a failed mkfifo is reported
         // and the loop goes on.
         ASSERT_EQ(::mkfifo((folder() / "archive.zip").c_str(), 0600), 0);
       },
       "assignment integrity check failed: the frozen submission archive is missing from this computer "
       "(archive.zip is a FIFO, not a regular file)"},
      {"one byte changed",
       [&] {
         std::string changed = archive;
         // Flips one bit of the middle byte, for example 0x41 to 0x61. The length stays the same,
         // so a check of the size alone would miss the change.
         changed[changed.size() / 2] ^= 0x20;
         write_text(folder() / "archive.zip", changed);
       },
       "assignment integrity check failed: the frozen submission archive on this computer changed after it was "
       "frozen, so it was not sent"},
      {"a file gone from the manifest",
       [&] {
         // The archive stays as it was and the record loses one of its two files, so the refusal
         // comes from comparing what the archive holds with what the record lists.
         FrozenSubmission fewer = frozen;
         fewer.files.pop_back();
         ASSERT_TRUE(write_frozen_submission(folder(), fewer));
       },
       "assignment integrity check failed: the frozen submission archive does not match its manifest, so it was "
       "not sent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before may have left a folder or a FIFO here. Writing onto a FIFO that nobody reads
    // would block, so the entry is removed before the archive is put back.
    std::filesystem::remove_all(folder() / "archive.zip");
    write_text(folder() / "archive.zip", archive);
    FrozenSubmission interrupted = frozen;
    interrupted.state = FreezeState::interrupted;
    // A count that is not zero makes any marking of the record visible: a send that got as far as
    // counting would turn 4 into 5.
    interrupted.sendAttempts = 4;
    ASSERT_TRUE(write_frozen_submission(folder(), interrupted));
    c.spoil();
    // Taken after spoil(), because the manifest case rewrites intent.json itself.
    const std::string before = read_text(folder() / "intent.json");
    auto sent = send();
    ASSERT_FALSE(sent);
    EXPECT_EQ(error_message(sent.error()), c.error);
    EXPECT_EQ(read_text(folder() / "intent.json"), before);
  }
  EXPECT_TRUE(server.requests_to("POST", kSubmitPath).empty());
}

TEST_F(Send, ASubmissionFolderSwappedForALinkWhileSentIsNeverWrittenThrough) {
  sign_in.sign_in_as();
  // An outside folder with a record and an archive of the same names, put
  // in the submission folder's place while the request is out.
  const auto outside = temp / "outside";
  write_text(outside / "intent.json", read_text(folder() / "intent.json"));
  write_text(outside / "archive.zip", read_text(folder() / "archive.zip"));
  const auto before = testing_support::snapshot_tree(outside);
  server.on("POST", kSubmitPath).handle([&](const fake::RecordedRequest&) {
    // The swap happens after the attempt was marked in the real folder and before the receipt is
    // stored, so the write that follows the reply meets the link.
    testing_support::swap_for_link(folder(), temp / "aside", outside);
    return Reply::json_value(200, {{"receipt", receipt()}});
  });
  auto sent = send();
  ASSERT_FALSE(sent) << "wrote the receipt through the link";
  auto read = read_frozen_submission(folder());
  ASSERT_FALSE(read);
  // A plain read through the link must fail in the same way, so the expected text is taken from
  // there and not spelled out.
  EXPECT_EQ(error_message(sent.error()), error_message(read.error()));
  EXPECT_EQ(testing_support::snapshot_tree(outside), before);
}

// Nobody is signed in here, yet the answer is not found and not "not signed in": the record is
// looked up before the sign-in.
TEST_F(Send, NoRecordIsNotFound) {
  std::filesystem::remove(folder() / "intent.json");
  auto sent = send();
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), AppError::not_found("the frozen submission"));
}

// The platform holds the first send until the test lets it go; a second
// hand-in of the task meanwhile is refused at once and sends nothing.
TEST_F(Send, ASecondHandInOfOneTaskWhileOneIsSentIsRefusedAtOnce) {
  sign_in.sign_in_as();
  fake::HeldReply held;
  server.on("POST", kSubmitPath).handle(held.responder(Reply::json_value(200, {{"receipt", receipt()}})));
  HandInTasks tasks;
  // Atomic because the step can run on either thread.
  std::atomic<int> freezes{0};
  const FreezeStep step = [&]() -> Result<FrozenSubmission> {
    ++freezes;
    return freeze();
  };
  // Written by the other thread and read after join(), which orders the two. The placeholder error
  // would show if the hand-in never gave a result.
  Result<FrozenSubmission> first = fail(AppError::io("not run"));
  std::thread other([&] { first = hand_in(sign_in.context(), tasks, folder(), testing::kTask, step); });
  // By now the first hand-in owns the task, since its request has reached the platform. Without
  // this wait the second call could claim the task first.
  held.wait_arrived();
  auto second = hand_in(sign_in.context(), tasks, folder(), testing::kTask, step);
  // Must be read before let_go(). If the guard had already released the reply, the second call had
  // been waiting instead of being refused.
  EXPECT_FALSE(held.let_go_by_guard()) << "the second hand-in waited for the first";
  held.let_go();
  // Joined before the first ASSERT, because an early return with the thread still joinable would
  // end the whole process.
  other.join();

  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), AppError::execution("this submission is already being sent"));
  // One freeze for two calls: the second was refused before its step ran.
  EXPECT_EQ(freezes.load(), 1);
  ASSERT_TRUE(first) << error_message(first.error());
  EXPECT_EQ(first->state, FreezeState::accepted);
  EXPECT_EQ(first->sendAttempts, 1U);
  EXPECT_EQ(on_disk(), *first);
  EXPECT_EQ(server.requests_to("POST", kSubmitPath).size(), 1U);

  // Once the first has ended the task can be handed in again (an accepted
  // record comes back unsent).
  auto third = hand_in(sign_in.context(), tasks, folder(), testing::kTask, step);
  ASSERT_TRUE(third) << error_message(third.error());
  EXPECT_EQ(*third, *first);
  EXPECT_EQ(server.requests_to("POST", kSubmitPath).size(), 1U);
}

TEST_F(Send, HandInsOfDifferentTasksDoNotStandInEachOthersWay) {
  HandInTasks tasks;
  auto held = tasks.try_claim(testing::kTask);
  ASSERT_TRUE(held);
  // try_claim gives back an owner of the claim, or nothing when the task is taken. The owners made
  // inside these checks are temporaries and end with their statement, while held keeps its claim
  // until reset().
  EXPECT_FALSE(tasks.try_claim(testing::kTask));
  EXPECT_TRUE(tasks.try_claim("1c6f2d2f-4b66-4e2b-8d3c-7a4a8a2f3b21"));
  held.reset();
  EXPECT_TRUE(tasks.try_claim(testing::kTask));
}

// The id must agree exactly, letter case included, and the files are compared by path and sha256.
// Sizes play no part: the record has them and these receipts do not. "files" has to be an array.
TEST(ReceiptMatch, NamesTheFrozenFilesInAnyOrder) {
  FrozenSubmission record;
  record.clientSubmissionId = "dsk_abc";
  record.files = {{"a.txt", 1, "11"}, {"b.txt", 2, "22"}};
  const auto file = [](const char* path, const char* sha) { return nlohmann::json{{"path", path}, {"sha256", sha}}; };
  struct MatchCase {
    const char* name;
    nlohmann::json receipt;
    bool matches;
  };
  // The braces decide the JSON type. A list of pairs that each start with a string becomes an
  // object, so {{"a.txt", "11"}} is an object, while a list of file() values becomes an array.
  const std::vector<MatchCase> cases = {
      {"the same files in another order",
       {{"clientSubmissionId", "dsk_abc"}, {"files", {file("b.txt", "22"), file("a.txt", "11")}}}, true},
      {"one more file",
       {{"clientSubmissionId", "dsk_abc"}, {"files", {file("a.txt", "11"), file("b.txt", "22"), file("c", "33")}}},
       false},
      {"an element without sha256 is passed over",
       {{"clientSubmissionId", "dsk_abc"}, {"files", {file("a.txt", "11"), {{"path", "x"}}, file("b.txt", "22")}}},
       true},
      {"another digest", {{"clientSubmissionId", "dsk_abc"}, {"files", {file("a.txt", "11"), file("b.txt", "23")}}},
       false},
      {"the id in other letter case",
       {{"clientSubmissionId", "DSK_ABC"}, {"files", {file("a.txt", "11"), file("b.txt", "22")}}}, false},
      {"no id", {{"files", {file("a.txt", "11"), file("b.txt", "22")}}}, false},
      {"files an object", {{"clientSubmissionId", "dsk_abc"}, {"files", {{"a.txt", "11"}}}}, false},
      {"no files", {{"clientSubmissionId", "dsk_abc"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(receipt_matches_frozen(record, c.receipt), c.matches);
  }
}

// The platform's answer decides the state. A foreign id in the receipt turns receiptMatches to
// false and does not undo the acceptance.
TEST_F(Send, AnAcceptedReceiptThatDoesNotMatchIsStillAccepted) {
  sign_in.sign_in_as();
  nlohmann::json other = receipt();
  other["clientSubmissionId"] = "dsk_someone_else";
  server.on("POST", kSubmitPath).reply(Reply::json_value(200, {{"receipt", other}}));
  auto sent = send();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->state, FreezeState::accepted);
  EXPECT_EQ(sent->receiptMatches, false);
  EXPECT_EQ(on_disk(), *sent);
}

}  // namespace
}  // namespace varnex::task::handin
