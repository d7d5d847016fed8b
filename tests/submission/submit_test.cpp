// Handing a session in over real HTTP: both roads, byte for byte, and what
// the computer keeps afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "diagnostics/ipc_error.hpp"
#include "fake_platform/held_reply.hpp"
#include "fake_platform/state_routes.hpp"
#include "submission/submit_fixture.hpp"
#include "support/fifo.hpp"
#include "support/hang.hpp"
#include "support/lock_wait.hpp"
#include "support/outside_folder.hpp"
#include "sync/sync_push.hpp"

namespace varnex::submission {
namespace {

using fake::Reply;
using nlohmann::json;
using testing_support::put;
using testing_support::slurp;
using testing_support::SubmitFixture;
using testing_support::TempDir;

// The digests expected in the manifest for the texts "ay" and "bee", written out so that the body
// is not checked against the client's own hashing.
constexpr std::string_view kAyDigest = "69d61997a241e97931db9dd1cfcef218041a752485f5f7956b09766287682da3";
constexpr std::string_view kBeeDigest = "62cb81b5904a262ffaeed02abef36bfc540b09f964b8b0b636662f77ffce6714";

class Submit : public ::testing::Test, protected SubmitFixture {
 protected:
  // BRIEF.md is written to show that it stays behind: the bodies and hashes expected below hold
  // only a.txt and src/b.py, and file_count is 2.
  void SetUp() override {
    put(root() / "BRIEF.md", "the brief");
    put(root() / "a.txt", "ay");
    put(root() / "src" / "b.py", "bee");
  }
};

TEST_F(Submit, PackageRoadHandsTheFilesInWithTheirDigests) {
  package(R"({"scenarioId": "sc-1", "scenarioVersion": "v3", "manifest": {}, "execution": "local"})");
  submit_route();
  auto receipt = submit(sign_in.context(), core, recent_errors, json{{"summary", "done"}, {"z", 1}}, false);
  ASSERT_TRUE(receipt) << error_message(receipt.error());

  // The files travel inside the submission on this road, so no state save comes before it.
  EXPECT_TRUE(saves().empty());
  ASSERT_EQ(submits().size(), 1u);
  // Compared as text, so key order and spacing count too. The package file's empty manifest and
  // its execution member are not passed on: the manifest sent is made from the files, and only the
  // scenario's id and version come from the package.
  EXPECT_EQ(submits()[0].body,
            std::string(R"({"answers":{"__aiDisclosure":{"used":false},"handoff":{"summary":"done","z":1}},)") +
                R"("externalAiDisclosed":false,"fileSnapshot":{"files":{"a.txt":"ay","src/b.py":"bee"},)" +
                R"("manifest":{"a.txt":")" + std::string(kAyDigest) + R"(","src/b.py":")" + std::string(kBeeDigest) +
                R"("},"scenarioId":"sc-1","scenarioVersion":"v3"}})");
  EXPECT_EQ(receipt->submission_id, "sub-1");
  // The platform answers with one id, submissionId, and the receipt carries it under both names.
  EXPECT_EQ(receipt->platform_receipt_id, "sub-1");
  EXPECT_EQ(receipt->server_receipt_hash, "rh-1");
  EXPECT_EQ(receipt->title, "Billing fix");
  EXPECT_EQ(receipt->scenario_id, "sc-1");
  EXPECT_EQ(receipt->scenario_version, "v3");
  EXPECT_EQ(receipt->file_count, 2u);
  EXPECT_EQ(receipt->event_count, 0u);
  EXPECT_FALSE(receipt->already_submitted);
  // No log: the hash covers the files alone.
  EXPECT_EQ(receipt->sha256, testing_support::sha256sum(dir.path(), std::string("a.txt\0ay\0src/b.py\0bee\0", 22)));

  // The file on disk is exactly the written form of the receipt returned, and reading it through
  // get_receipt gives an equal value.
  EXPECT_EQ(slurp(receipt_path(root())), write_receipt_file(*receipt));
  auto read_back = get_receipt(core.state);
  ASSERT_TRUE(read_back) << error_message(read_back.error());
  EXPECT_EQ(*read_back, *receipt);
  EXPECT_EQ(status(), session::SessionStatus::submitted);
  EXPECT_FALSE(std::filesystem::exists(root() / ".varnex" / "lock"));
}

TEST_F(Submit, APackageWithoutScenarioSendsEmptyTextsAndKeepsTheSessionsOnTheReceipt) {
  package(R"({"scenarioVersion": 7})");
  // The answer has no receiptHash, which leaves server_receipt_hash empty on the receipt instead
  // of failing the hand-in.
  submit_route(R"({"submissionId":"sub-1","alreadySubmitted":false})");
  auto receipt = submit(sign_in.context(), core, recent_errors, nullptr, true);
  ASSERT_TRUE(receipt) << error_message(receipt.error());
  // The id is missing and the version is the number 7, not a text; each is sent as an empty text.
  // The receipt does not take those empty texts over but falls back to the session's own values.
  const auto body = submits().at(0).json();
  EXPECT_EQ(body["fileSnapshot"]["scenarioId"], "");
  EXPECT_EQ(body["fileSnapshot"]["scenarioVersion"], "");
  EXPECT_EQ(body["externalAiDisclosed"], true);
  // The last argument of submit is the disclosure. It shows in the body twice, as
  // externalAiDisclosed and as used inside the answers, and a null handoff is sent as null.
  EXPECT_EQ(body["answers"], (json{{"__aiDisclosure", {{"used", true}}}, {"handoff", nullptr}}));
  // The session's view repeats the title as its scenario and has no version.
  EXPECT_EQ(receipt->scenario_id, "Billing fix");
  EXPECT_EQ(receipt->scenario_version, std::nullopt);
  EXPECT_EQ(receipt->server_receipt_hash, std::nullopt);
}

// Without a package file that can be parsed, the hand-in becomes two requests: a state save
// holding the files, then a submission holding only the answers.
TEST(SubmitStateRoad, SavesTheStateFirstAndSendsNoFiles) {
  struct Case {
    const char* name;
    std::optional<std::string> package;  // none: no file
    json handoff;
    std::string notes;  // the "notes" member of the save, or nothing
  };
  // Notes are taken only from a handoff that is an object with a text under "summary". For the
  // number 5, a plain text, null or a list the save has no notes member at all, rather than an
  // empty one, and the hand-in still succeeds.
  const std::vector<Case> cases = {
      {"no package file, notes from the summary", std::nullopt, {{"summary", "all done"}, {"risks", "none"}},
       R"("notes":"all done",)"},
      {"a package file that is not JSON", R"({"scenarioId": )", {{"summary", "s"}}, R"("notes":"s",)"},
      {"a summary that is not text", std::nullopt, {{"summary", 5}}, ""},
      {"a handoff that is a text", std::nullopt, "just text", ""},
      {"a handoff that is null", std::nullopt, nullptr, ""},
      {"a handoff that is a list", std::nullopt, json::array({"summary"}), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own session, because the hand-in before it ended with its session
    // submitted.
    SubmitFixture f;
    put(f.root() / "BRIEF.md", "brief");
    put(f.root() / "a.txt", "ay");
    if (c.package) f.package(*c.package);
    f.server.on("PATCH", std::string(testing_support::kStatePath)).reply(Reply::json(200, R"({"revision":6})"));
    f.submit_route();
    auto receipt = submit(f.sign_in.context(), f.core, f.recent_errors, c.handoff, false);
    ASSERT_TRUE(receipt) << error_message(receipt.error());
    ASSERT_EQ(f.saves().size(), 1u);
    // The save is based on revision 5, the one the fixture's session starts from.
    EXPECT_EQ(f.saves()[0].body, R"({"baseRevision":5,)" + c.notes + R"("workspace":{"files":{"a.txt":"ay"}}})");
    ASSERT_EQ(f.submits().size(), 1u);
    // The handoff goes into the answers unchanged whatever its type, even where no notes could be
    // drawn from it.
    EXPECT_EQ(f.submits()[0].body, R"({"answers":{"__aiDisclosure":{"used":false},"handoff":)" + c.handoff.dump() +
                                       R"(},"externalAiDisclosed":false})");
    // The revision in the save's reply is kept as the new base, so 5 becomes 6.
    EXPECT_EQ(f.core.state.get_server_revision(), 6u);
    EXPECT_EQ(receipt->scenario_id, "Billing fix");
    EXPECT_EQ(receipt->file_count, 1u);
    EXPECT_EQ(testing_support::slurp(receipt_path(f.root())), write_receipt_file(*receipt));
  }
}

// A package file nobody writes to is unreadable, not a wait: the state road.
TEST_F(Submit, APackageFileThatIsAFifoTakesTheStateRoadAtOnce) {
  const auto fifo = state_file("package.json");
  testing_support::plant_fifo(fifo);
  server.on("PATCH", std::string(testing_support::kStatePath)).reply(Reply::json(200, R"({"revision":6})"));
  submit_route();
  // Opening a FIFO for reading normally blocks until a writer comes. The deadline turns such a
  // wait into a failure that can be read.
  auto receipt = testing_support::within_deadline(
      fifo, [&] { return submit(sign_in.context(), core, recent_errors, json::object(), false); });
  EXPECT_TRUE(receipt.in_time) << "submit waited for a writer to the package file";
  ASSERT_TRUE(receipt.value) << error_message(receipt.value.error());
  EXPECT_EQ(saves().size(), 1u);
  ASSERT_EQ(submits().size(), 1u);
  // The submission has no file snapshot, so the package file was treated like a missing one.
  EXPECT_EQ(submits()[0].body.find("fileSnapshot"), std::string::npos) << submits()[0].body;
}

TEST_F(Submit, OneConflictIsRetriedFromThePlatformsRevision) {
  // The first reply is a conflict naming revision 8, the next one accepts. The save is repeated on
  // base 8 and the accepted revision 9 is kept.
  server.on("PATCH", std::string(testing_support::kStatePath))
      .reply(Reply::json(409, R"({"conflict":{"revision":8}})"))
      .then(Reply::json(200, R"({"revision":9})"));
  submit_route();
  auto receipt = submit(sign_in.context(), core, recent_errors, json::object(), false);
  ASSERT_TRUE(receipt) << error_message(receipt.error());
  ASSERT_EQ(saves().size(), 2u);
  EXPECT_EQ(saves()[0].json()["baseRevision"], 5);
  EXPECT_EQ(saves()[1].json()["baseRevision"], 8);
  // With the base revision taken out the two saves have to be equal: the retry changes what it is
  // based on and not what it saves.
  auto first = saves()[0].json();
  auto second = saves()[1].json();
  first.erase("baseRevision");
  second.erase("baseRevision");
  EXPECT_EQ(first, second);
  EXPECT_EQ(core.state.get_server_revision(), 9u);
  EXPECT_EQ(submits().size(), 1u);
}

TEST_F(Submit, ASecondConflictIsTheCandidatesToResolve) {
  // The platform moves on again between the tries: the first save, on base 5, meets revision 8,
  // and the retry on base 8 meets revision 12.
  server.on("PATCH", std::string(testing_support::kStatePath))
      .reply(Reply::json(409, R"({"conflict":{"revision":8}})"))
      .then(Reply::json(409, R"({"conflict":{"revision":12}})"));
  submit_route();
  auto receipt = submit(sign_in.context(), core, recent_errors, json::object(), false);
  ASSERT_FALSE(receipt);
  // The error names the retry's base and the revision that refused it, 8 and 12. The starting
  // revision 5 no longer appears.
  EXPECT_EQ(receipt.error(), AppError::revision_conflict(8, 12));
  const auto reply = into_ipc_error(receipt.error(), nullptr);
  EXPECT_EQ(reply["code"], "revision_conflict");
  EXPECT_EQ(reply["expected_rev"], 8);
  EXPECT_EQ(reply["actual_rev"], 12);
  // There is a single retry; after it nothing is submitted, no receipt is written and the session
  // stays active, so the hand-in can be called again.
  EXPECT_EQ(saves().size(), 2u);
  EXPECT_TRUE(submits().empty());
  EXPECT_EQ(status(), session::SessionStatus::active);
  EXPECT_FALSE(std::filesystem::exists(receipt_path(root())));
}

TEST_F(Submit, ThePackageHashCoversTheLogAndNotTheEventThatFollows) {
  package("{}");
  // Payloads as another writer might order their keys, nested.
  put(root() / ".varnex" / "events.jsonl",
      R"({"seq":1,"ts":"2026-01-01T00:00:00Z","kind":"session_started","payload":{}})"
      "\n"
      R"({"ts":"2026-01-01T00:01:00Z","seq":2,"kind":"tests_run","payload":{"z":{"b":[{"y":1,"x":2}],"a":"\u00e9"},"a":null},"platform_event_id":"pe-1"})"
      "\n");
  submit_route();
  auto receipt = submit(sign_in.context(), core, recent_errors, json::object(), false);
  ASSERT_TRUE(receipt) << error_message(receipt.error());
  const std::string stream = std::string("a.txt\0ay\0src/b.py\0bee\0", 22) + std::string("1\0session_started\0{}\0", 21) +
                             std::string("2\0tests_run\0", 12) + R"({"a":null,"z":{"a":"é","b":[{"x":2,"y":1}]}})" +
                             std::string(1, '\0');
  EXPECT_EQ(receipt->sha256, testing_support::sha256sum(dir.path(), stream));
  // Two events were hashed though the log ends with three lines. The third holds the hash in its
  // payload, so it could not have been part of what was hashed.
  EXPECT_EQ(receipt->event_count, 2u);
  const auto lines = event_lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2]["kind"], "session_submitted");
  EXPECT_EQ(lines[2]["payload"], (json{{"sha256", receipt->sha256}, {"submission_id", "sub-1"}}));
}

TEST_F(Submit, AnAlreadySubmittedAnswerStillEndsTheSessionAndASecondSubmitIsRefused) {
  package("{}");
  submit_route(R"({"submissionId":"sub-0","alreadySubmitted":true,"receiptHash":null})");
  auto receipt = submit(sign_in.context(), core, recent_errors, json::object(), false);
  ASSERT_TRUE(receipt) << error_message(receipt.error());
  EXPECT_TRUE(receipt->already_submitted);
  EXPECT_EQ(status(), session::SessionStatus::submitted);
  // Kept to show that the refused second call leaves the receipt file as it was.
  const std::string kept = slurp(receipt_path(root()));

  auto again = submit(sign_in.context(), core, recent_errors, json::object(), false);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), AppError::already_submitted());
  // The second call is refused locally; the platform still has one submission.
  EXPECT_EQ(submits().size(), 1u);
  EXPECT_EQ(slurp(receipt_path(root())), kept);
}

TEST_F(Submit, AReceiptThatCannotBeWrittenLeavesTheSessionActiveForAnotherTry) {
  package("{}");
  submit_route();
  // A folder in the receipt's place makes the write fail after the platform has already accepted
  // the submission.
  std::filesystem::create_directories(receipt_path(root()));
  auto failed = submit(sign_in.context(), core, recent_errors, json::object(), false);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), ErrorKind::Io) << error_message(failed.error());
  EXPECT_EQ(status(), session::SessionStatus::active);
  // No log was created, so the "session_submitted" event is not recorded when the receipt could
  // not be written.
  EXPECT_FALSE(std::filesystem::exists(root() / ".varnex" / "events.jsonl"));

  std::filesystem::remove(receipt_path(root()));
  // The second try reaches a platform that already holds the submission and says so. That answer
  // counts as success, which is what lets the receipt be written after all.
  submit_route(R"({"submissionId":"sub-1","alreadySubmitted":true,"receiptHash":"rh-1"})");
  auto receipt = submit(sign_in.context(), core, recent_errors, json::object(), false);
  ASSERT_TRUE(receipt) << error_message(receipt.error());
  EXPECT_TRUE(receipt->already_submitted);
  EXPECT_EQ(slurp(receipt_path(root())), write_receipt_file(*receipt));
  // Both tries reached the platform, since the failed one left the session active.
  EXPECT_EQ(submits().size(), 2u);
  EXPECT_EQ(status(), session::SessionStatus::submitted);
}

// The receipt goes below the .varnex get_receipt opens: one swapped for a
// link to an outside folder while the hand-in is out fails the write with
// the read's text, and nothing outside is written.
TEST_F(Submit, AStateFolderSwappedForALinkWhileSubmittingGetsNoReceiptOutside) {
  package("{}");
  const auto outside = dir.path() / "outside";
  put(outside / "receipt.json", "outside receipt");
  const auto before = testing_support::snapshot_tree(outside);
  // The swap is made inside the platform's handler, so it falls after the client has sent the
  // submission and before it writes the receipt.
  server.on("POST", std::string(testing_support::kSubmitPath)).handle([&](const fake::RecordedRequest&) {
    testing_support::swap_for_link(root() / ".varnex", dir.path() / "aside", outside);
    return Reply::json(200, testing_support::kSubmitted);
  });
  auto submitted = submit(sign_in.context(), core, recent_errors, json::object(), false);
  ASSERT_FALSE(submitted) << "wrote the receipt through the link";
  auto read = get_receipt(core.state);
  ASSERT_FALSE(read);
  EXPECT_EQ(error_message(submitted.error()), error_message(read.error()));
  EXPECT_EQ(error_message(submitted.error()), "io error: the workspace's .varnex is a link, not a folder");
  // The outside folder held a receipt.json of its own; comparing the whole tree shows it was
  // neither overwritten nor joined by another file.
  EXPECT_EQ(testing_support::snapshot_tree(outside), before);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "aside" / "receipt.json"));
  // A receipt that was not written leaves the session active, though the platform answered with
  // success.
  EXPECT_EQ(status(), session::SessionStatus::active);
}

TEST_F(Submit, NothingIsSentWhenTheWorkspaceCannotBeHandedIn) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> build;
    ErrorKind kind;
    std::string message;  // empty: the kind alone is checked
  };
  // An image or a link is left out and named, never a failure
  // (sync_road/left_out_test.cpp); these stop the hand-in.
  const std::vector<Case> cases = {
      {"a folder turned into a file as the walk opens it",
       [&](const auto& r) {
         put(r / "assets" / "a.txt", "a");
         // The hook is given the relative path of each step and acts only at "assets", where it
         // puts a file in the folder's place. It outlives this call, so it holds the root path by
         // value.
         core.before_step = [r](const std::string& relative) {
           if (relative != "assets") return;
           std::filesystem::remove_all(r / "assets");
           put(r / "assets", "a file now");
         };
       },
       ErrorKind::Io, "io error: Not a directory (os error 20)"},
      {"a damaged event log", [](const auto& r) { put(r / ".varnex" / "events.jsonl", "{\"seq\":\n{}\n"); },
       ErrorKind::Io, ""},
  };
  package("{}");
  // The route would answer a submission, so one sent by mistake would be recorded and counted
  // below instead of failing for lack of a route.
  submit_route();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.build(root());
    auto out = submit(sign_in.context(), core, recent_errors, json::object(), false);
    ASSERT_FALSE(out);
    // The kind is checked for both cases, the full message only where the table gives one; for the
    // damaged log the text is left open.
    EXPECT_EQ(out.error().kind(), c.kind) << error_message(out.error());
    if (!c.message.empty()) {
      EXPECT_EQ(error_message(out.error()), c.message);
    }
    // The hook, the planted folder or file and the log are removed so that the next case meets
    // only its own fault. Removing what is not there is no error for these calls.
    core.before_step = {};
    std::filesystem::remove_all(root() / "assets");
    std::filesystem::remove(root() / ".varnex" / "events.jsonl");
  }
  // Counted over the whole loop, state saves and submissions alike: the workspace and the log are
  // read before anything goes out.
  EXPECT_EQ(platform_requests(), 0u);
  EXPECT_EQ(status(), session::SessionStatus::active);
}

TEST(SubmitGuards, OnlyAnActiveSessionIsHandedIn) {
  // A session that is idle or only joined answers as if there were none, while a submitted one has
  // an error of its own.
  const std::vector<std::pair<session::SessionStatus, AppError>> cases = {
      {session::SessionStatus::idle, AppError::no_session()},
      {session::SessionStatus::joined, AppError::no_session()},
      {session::SessionStatus::submitted, AppError::already_submitted()},
  };
  for (const auto& [state, error] : cases) {
    SubmitFixture f;
    f.core.state.update([&, s = state](session::SessionFields& fields) { fields.status = s; });
    auto out = submit(f.sign_in.context(), f.core, f.recent_errors, json::object(), false);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), error);
    // The status is checked before the platform is asked for anything.
    EXPECT_EQ(f.platform_requests(), 0u);
  }
}

TEST_F(Submit, ASecondSubmitWhileOneIsUnderWayIsRefused) {
  package("{}");
  fake::HeldReply held;  // the first's reply waits until the second is refused
  server.on("POST", std::string(testing_support::kSubmitPath))
      .handle(held.responder(Reply::json(200, testing_support::kSubmitted)));
  Result<Receipt> first = fail(AppError::no_session());
  std::thread running([&] { first = submit(sign_in.context(), core, recent_errors, json::object(), false); });
  // Once the request has arrived the first call is surely under way. This is an expectation
  // because leaving the test here would destroy a running thread.
  EXPECT_TRUE(testing_support::wait_until([&] { return held.arrived(); })) << "the first submit never reached the platform";
  // Called on the test's own thread while the first reply is held, so it can only return by being
  // refused, not by waiting its turn.
  auto second = submit(sign_in.context(), core, recent_errors, json::object(), false);
  held.let_go();
  running.join();
  // Had the second call waited for the first, the guard would have had to release the reply.
  EXPECT_FALSE(held.let_go_by_guard()) << "the second submit waited for the first";
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), AppError::execution("the session is already being submitted"));
  ASSERT_TRUE(first) << error_message(first.error());
  EXPECT_EQ(submits().size(), 1u);
  // The mark goes with the first: the next call meets the submitted session.
  EXPECT_EQ(submit(sign_in.context(), core, recent_errors, json::object(), false).error(), AppError::already_submitted());
}

// A push and a hand-in both save the state. Run side by side from base 5, one of them would meet a
// conflict; taking turns, the later one starts from the revision the earlier one left.
TEST_F(Submit, APushDuringTheStateSaveWaitsAndMeetsNoConflict) {
  // The submit's state save is held on the wire until the push is queued
  // behind it (or, were the two not kept apart, has sent its own save).
  fake::HeldReply save_held;
  // The hook only delays the request. The reply made by the held responder is thrown away, and the
  // answer comes from the platform state, which starts at revision 5.
  fake::RevisionedState platform_state(
      server, "s-1", 5, [hold = save_held.responder(Reply::status_only(200))](const fake::RecordedRequest& request) {
        (void)hold(request);
      });
  // Held until the push has ended, before the session is marked submitted.
  fake::HeldReply held;
  server.on("POST", std::string(testing_support::kSubmitPath))
      .handle(held.responder(Reply::json(200, testing_support::kSubmitted)));
  save("notes.md", "typed while submitting");
  Result<Receipt> receipt = fail(AppError::no_session());
  std::thread running([&] { receipt = submit(sign_in.context(), core, recent_errors, json::object(), false); });
  // The push starts only once the submit's save is on the wire, so it is the push that has to
  // wait.
  save_held.wait_arrived();
  // Zero means the pushing thread has not yet given its id. It is atomic because the test's thread
  // reads it while the other one writes it.
  std::atomic<pid_t> pusher{0};
  Result<SyncSummary> pushed = fail(AppError::no_session());
  std::thread pushing([&] {
    pusher = testing_support::this_thread_id();
    pushed = sync::sync_now(sign_in.context(), core, &app);
  });
  // The wait ends as soon as the push is seen blocked on sync_run, or as soon as a second save
  // shows that nothing held it back. Either way the test goes on without relying on a fixed delay.
  EXPECT_TRUE(testing_support::wait_until([&] {
    return saves().size() > 1 || (pusher != 0 && testing_support::waits_on(pusher, core.sync_run));
  })) << "the push neither waited for the sync's run lock nor saved";
  // The order matters: releasing the save lets the push run, the push is joined while the
  // submission's reply is still held, and only then is the submit allowed to finish.
  save_held.let_go();
  pushing.join();
  held.let_go();
  running.join();
  EXPECT_FALSE(save_held.let_go_by_guard()) << "the state save waited out its guard";
  // The push ended while the submission was still waiting for its reply, so the run lock is held
  // for the state save and not for the whole hand-in.
  EXPECT_FALSE(held.let_go_by_guard()) << "the push waited for the submit's reply";
  ASSERT_TRUE(receipt) << error_message(receipt.error());
  ASSERT_TRUE(pushed) << error_message(pushed.error());
  EXPECT_NE(pushed->phase, SyncPhase::conflict);
  ASSERT_EQ(saves().size(), 2u);
  // The submit saves on base 5 and gets 6, the push saves on base 6 and gets 7. Two saves in all
  // mean that neither had to be repeated.
  EXPECT_EQ(saves()[0].json()["baseRevision"], 5);
  EXPECT_EQ(saves()[1].json()["baseRevision"], 6);
  EXPECT_EQ(platform_state.revision(), 7u);
}

}  // namespace
}  // namespace varnex::submission
