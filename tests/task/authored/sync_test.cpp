// The file sync against the loopback platform: one row per ending, with the
// uploads it made, their base revisions, and the outbox it left.
#include <thread>

#include "authored_fixture.hpp"
#include "fake_platform/held_reply.hpp"
#include "support/hang.hpp"

namespace varnex::task::authored::testing {
namespace {

using fake::Reply;
using Json = nlohmann::json;

// Differs from both the starter and the project's files, so a website copy holding it can be
// explained neither as untouched nor as already sent. The rows that use it end in a conflict and
// make no further upload.
const fake::FileList kOther = {{"README.md", "someone else\n"}};
// The row left pending expects this text as its whole detail. The interrupted rows expect it
// followed by the platform error in brackets.
const std::string kPending =
    "Saved on this computer. Varnex has not accepted it yet; the app sends it again automatically.";

// The outbox a row starts from. The project holds kLocal in every row, so `accepted`, whose
// fingerprint is the starter's, means changed since the acceptance, while `accepted_local` means
// nothing new to send.
enum class Before { nothing, accepted, accepted_local, conflict };
// Picks the block of checks on the outbox at the end of the loop; `unchanged` means byte for byte,
// not just equal in content.
enum class After { unchanged, accepted, conflict };

struct Row {
  const char* name;
  Before before;
  std::optional<Json> view;  // the answer of the view load; none: no route
  // Empty also means that no upload route is set up for the row.
  std::vector<Reply> puts;   // the replies to the uploads, in order
  AuthoredFilesStatus state;
  // None asserts that the status carries no detail, which is not the same as an empty text: the
  // 422 with an empty error expects "".
  std::optional<std::string> detail;
  // Fixes the number and the order of the uploads as well: {5, 7} is a first try on revision 5 and
  // one retry on 7.
  std::vector<std::uint64_t> bases;  // baseRevision of each upload made
  After after;
  // Not looked at when the outbox is to stay unchanged; those rows give 0 only to reach the fields
  // behind it.
  std::uint64_t revision = 0;  // of the accepted set or the conflict afterwards
  std::optional<std::string> files_sha256{};
  // True expects exactly one view load, false expects none.
  bool views_loaded = false;
  // Set for the dropped connection, where the text after the last colon is left unchecked.
  bool detail_is_prefix = false;
};

// Either part can be absent. The revision is JSON and not a number so that a row can send it with
// the wrong type, as the text "3".
Json view_with(std::optional<fake::FileList> files, std::optional<Json> revision) {
  fake::AuthoredViewParts parts;
  parts.starter = kStarter;
  parts.workspace_files = std::move(files);
  parts.revision = std::move(revision);
  return fake::authored_view_envelope_json(kTask, parts);
}

// A refused upload that carries the website's current copy. The sync decides by that copy: the
// starter at a moved revision allows a rebase, the local files count as accepted, and other files
// are a conflict.
Reply refusal(int status, std::uint64_t revision, const fake::FileList& files) {
  return Reply::json_value(status,
                           {{"current", {{"revision", revision}, {"files", fake::authored_files_json(files)}}}});
}

// Each test starts with a record of the starter and a project folder that already holds kLocal, so
// the local files differ from the starter before the first sync.
class Sync : public AuthoredWorld {
 protected:
  Sync() {
    write_record(kStarter);
    write_project(kLocal);
  }

  // Writes the outbox and returns what it wrote, so that a test can compare single members
  // afterwards. The handoff is always filled in, because a sync that rewrites the outbox has to
  // keep it.
  AuthoredOutbox start_from(Before before) {
    AuthoredOutbox outbox;
    outbox.handoff = {{"risks", "none"}};
    // The fingerprint is of the starter while the project holds kLocal, so the sync sees a change
    // and uploads with revision 5 as its base.
    if (before == Before::accepted) {
      outbox.accepted = AcceptedFiles{
          .revision = 5, .filesSha256 = "h5", .localFingerprint = fingerprint(kStarter), .acceptedAt = "t"};
    }
    // Same revision, but the fingerprint matches the project, so the sync answers accepted without
    // any request.
    if (before == Before::accepted_local) {
      outbox.accepted = AcceptedFiles{
          .revision = 5, .filesSha256 = "h5", .localFingerprint = fingerprint(kLocal), .acceptedAt = "t"};
    }
    // The row that uses this also offers a view holding the local files, which would otherwise
    // settle as accepted; the recorded conflict has to win before anything is loaded.
    if (before == Before::conflict) {
      outbox.accepted = AcceptedFiles{
          .revision = 5, .filesSha256 = std::nullopt, .localFingerprint = fingerprint(kStarter), .acceptedAt = "t"};
      outbox.conflict = FilesConflict{.serverRevision = 6, .detectedAt = "d"};
    }
    write_outbox(outbox);
    return outbox;
  }
};

// Each row sets up its own server routes, sign-in and outbox, runs one sync, then checks the
// status returned, the requests the server saw and the outbox on disk, in that order.
TEST_F(Sync, EveryEndingWithItsUploadsAndOutbox) {
  const auto ok = [](Json body) { return Reply::json_value(200, std::move(body)); };
  // Shared by three rows: a view without a revision, with a revision that is not a number, or
  // without files gives the same ending.
  const auto closed_detail =
      kPending + " (platform error: save files: the website copy is not available while the task is closed)";
  // The added element has a number as its content. Its row expects the rest to compare equal to
  // the starter, so the upload goes out on revision 3 rather than ending in a conflict.
  Json starter_and_bad_element = view_with(kStarter, 3);
  starter_and_bad_element["view"]["workspace"]["files"].push_back({{"path", "x"}, {"content", 1}});
  // clang-format off
  const Row rows[] = {
      {"a recorded conflict stops everything", Before::conflict, view_with(kLocal, 9), {},
       AuthoredFilesStatus::conflict, std::nullopt, {}, After::unchanged},
      {"unchanged since the acceptance", Before::accepted_local, std::nullopt, {}, AuthoredFilesStatus::accepted,
       std::nullopt, {}, After::unchanged},
      {"changed since the acceptance", Before::accepted, std::nullopt, {ok({{"revision", 8}, {"filesSha256", "h8"}})},
       AuthoredFilesStatus::accepted, std::nullopt, {5}, After::accepted, 8, "h8"},
      {"a reply without filesSha256", Before::accepted, std::nullopt, {ok({{"revision", 8}, {"filesSha256", 1}})},
       AuthoredFilesStatus::accepted, std::nullopt, {5}, After::accepted, 8},
      {"first sync on the untouched starter", Before::nothing, view_with(kStarter, 3), {ok({{"revision", 4}})},
       AuthoredFilesStatus::accepted, std::nullopt, {3}, After::accepted, 4, std::nullopt, true},
      {"a website element without string content is left out", Before::nothing, starter_and_bad_element,
       {ok({{"revision", 4}})}, AuthoredFilesStatus::accepted, std::nullopt, {3}, After::accepted, 4, std::nullopt,
       true},
      {"first sync finds the files there", Before::nothing, view_with(kLocal, 3), {}, AuthoredFilesStatus::accepted,
       std::nullopt, {}, After::accepted, 3, std::nullopt, true},
      {"first sync finds other files", Before::nothing, view_with(kOther, 3), {}, AuthoredFilesStatus::conflict,
       std::nullopt, {}, After::conflict, 3, std::nullopt, true},
      {"a closed task: no revision", Before::nothing, view_with(kStarter, std::nullopt), {},
       AuthoredFilesStatus::interrupted, closed_detail, {}, After::unchanged, 0, std::nullopt, true},
      {"a closed task: revision as text", Before::nothing, view_with(kStarter, Json("3")), {},
       AuthoredFilesStatus::interrupted, closed_detail, {}, After::unchanged, 0, std::nullopt, true},
      {"a closed task: no files", Before::nothing, view_with(std::nullopt, 3), {}, AuthoredFilesStatus::interrupted,
       closed_detail, {}, After::unchanged, 0, std::nullopt, true},
      {"the view cannot be loaded", Before::nothing, Json{{"error", "down"}}, {}, AuthoredFilesStatus::interrupted,
       kPending + " (platform error: load work sample: down)", {}, After::unchanged, 0, std::nullopt, true},
      {"only the revision moved: one rebase", Before::accepted, std::nullopt,
       {refusal(409, 7, kStarter), ok({{"revision", 8}})}, AuthoredFilesStatus::accepted, std::nullopt, {5, 7},
       After::accepted, 8},
      {"a rebase once, then pending", Before::accepted, std::nullopt,
       {refusal(409, 7, kStarter), refusal(409, 9, kStarter)}, AuthoredFilesStatus::pending, kPending, {5, 7},
       After::unchanged},
      {"the same files at an unchanged revision", Before::accepted, std::nullopt, {refusal(409, 5, kStarter)},
       AuthoredFilesStatus::conflict, std::nullopt, {5}, After::conflict, 5},
      {"the refusal holds the local files", Before::accepted, std::nullopt, {refusal(422, 7, kLocal)},
       AuthoredFilesStatus::accepted, std::nullopt, {5}, After::accepted, 7},
      {"the refusal holds other files", Before::accepted, std::nullopt, {refusal(409, 7, kOther)},
       AuthoredFilesStatus::conflict, std::nullopt, {5}, After::conflict, 7},
      {"422 that is not JSON", Before::accepted, std::nullopt, {Reply::text(422, "no")},
       AuthoredFilesStatus::blocked, "Varnex did not accept the files.", {5}, After::unchanged},
      {"422 with an empty error", Before::accepted, std::nullopt, {Reply::json(422, R"({"error":""})")},
       AuthoredFilesStatus::blocked, "", {5}, After::unchanged},
      {"409 with an error and no copy", Before::accepted, std::nullopt,
       {Reply::json(409, R"({"error":"too many files","current":{"revision":7}})")}, AuthoredFilesStatus::blocked,
       "too many files", {5}, After::unchanged},
      {"a server error", Before::accepted, std::nullopt, {Reply::json(500, R"({"error":"boom"})")},
       AuthoredFilesStatus::interrupted, kPending + " (platform error: save files: boom)", {5}, After::unchanged},
      {"a refused request, renewed", Before::accepted, std::nullopt, {Reply::json(401, R"({"error":"expired"})")},
       AuthoredFilesStatus::interrupted,
       kPending + " (platform error: save files: Varnex did not accept the request; try again)", {5},
       After::unchanged},
      {"the connection drops", Before::accepted, std::nullopt, {Reply::closed()}, AuthoredFilesStatus::interrupted,
       kPending + " (platform error: could not reach Varnex: ", {5}, After::unchanged, 0, std::nullopt, false, true},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Routes left from the row before could answer this one, and its requests would be counted in
    // the checks on uploads and view loads.
    server.clear_routes();
    server.clear_requests();
    // Signed in anew for each row, as one row has its request refused with 401 and must not affect
    // the row after it.
    sign_in.sign_in_as();
    const auto before = start_from(row.before);
    // Read after the outbox is seeded and before the sync runs, so it is the exact text the
    // unchanged rows must find again.
    const std::string before_bytes = read_text(outbox_file());
    if (row.view) {
      // An answer with a "view" member goes out as 200, any other as 503: {"error": "down"}
      // becomes the failed load whose text ends up in the detail.
      server.on("GET", authored_path()).reply(Reply::json_value(row.view->contains("view") ? 200 : 503, *row.view));
    }
    if (!row.puts.empty()) {
      auto route = server.on("PUT", authored_path("/files"));
      // Replies are given in order, so in the rebase row the first upload meets the 409 and the
      // second the 200.
      for (const auto& reply : row.puts) route.reply(reply);
    }
    auto synced = sync_authored_files(state, kTaskId);
    // Conflict, blocked, pending and interrupted are all successful results with a status. An
    // error here ends the whole test, so the rows after it do not run.
    ASSERT_TRUE(synced) << error_message(synced.error());
    EXPECT_EQ(synced->state, row.state);
    if (row.detail_is_prefix) {
      ASSERT_TRUE(synced->detail);
      // A search that may only start at position 0 gives 0 just when the detail begins with the
      // expected text.
      EXPECT_EQ(synced->detail->rfind(*row.detail, 0), 0u) << *synced->detail;
    } else {
      EXPECT_EQ(synced->detail, row.detail);
    }
    EXPECT_FALSE(synced->backupDir);

    const auto puts = server.requests_to("PUT", authored_path("/files"));
    std::vector<std::uint64_t> bases;
    for (const auto& put : puts) {
      const auto body = put.json();
      bases.push_back(body["baseRevision"].get<std::uint64_t>());
      // Holds for the retry too: a rebase changes the base revision and sends the same local files
      // again.
      EXPECT_EQ(body["files"], fake::authored_files_json(kLocal));
      // Checked on the raw text, since parsing would lose the member order. The expected opening
      // is exactly 16 characters long.
      EXPECT_EQ(put.body.substr(0, 16), R"({"baseRevision":)");
    }
    EXPECT_EQ(bases, row.bases);
    EXPECT_EQ(server.requests_to("GET", authored_path()).size(), row.views_loaded ? 1u : 0u);

    const auto after = outbox();
    // Holds for every ending, including those that rewrite the outbox.
    EXPECT_EQ(after.handoff, before.handoff);
    switch (row.after) {
      case After::unchanged:
        EXPECT_EQ(read_text(outbox_file()), before_bytes);
        break;
      case After::accepted:
        ASSERT_TRUE(after.accepted);
        EXPECT_EQ(after.accepted->revision, row.revision);
        EXPECT_EQ(after.accepted->filesSha256, row.files_sha256);
        // The fingerprint is of the local files however the acceptance came about: by an upload,
        // by a view that already held them, or by a refusal that did. This is what lets the next
        // sync see nothing to send.
        EXPECT_EQ(after.accepted->localFingerprint, fingerprint(kLocal));
        EXPECT_EQ(after.conflict, before.conflict);
        EXPECT_EQ(synced->accepted, after.accepted);
        break;
      case After::conflict:
        ASSERT_TRUE(after.conflict);
        EXPECT_EQ(after.conflict->serverRevision, row.revision);
        // A conflict is recorded beside the last acceptance and does not replace it, so revision 5
        // is still known in the rows that started from it.
        EXPECT_EQ(after.accepted, before.accepted);
        EXPECT_EQ(synced->serverRevision, row.revision);
        break;
    }
  }
}

// Compares the whole body as text, which pins what a parsed comparison would miss: baseRevision
// first, "content" before "path" in each file, and README.md before app.py.
TEST_F(Sync, TheFilesSentAreTheProjectFiles) {
  sign_in.sign_in_as();
  start_from(Before::accepted);
  server.on("PUT", authored_path("/files")).reply(Reply::json(200, R"({"revision":6})"));
  ASSERT_TRUE(sync_authored_files(state, kTask));
  const auto puts = server.requests_to("PUT", authored_path("/files"));
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].body, R"({"baseRevision":5,"files":[{"content":"# Shop\n","path":"README.md"},)"
                          R"({"content":"print(1)\n","path":"app.py"}]})");
}

// Being signed out is an error of the command, not an interrupted status. An empty outbox reaches
// it through the view load, an accepted one through the upload.
TEST_F(Sync, ErrorsThatAreTheCommandsOwn) {
  // Signed out: the view load and the upload both need the sign-in.
  start_from(Before::nothing);
  EXPECT_EQ(sync_authored_files(state, kTask).error(), AppError::auth("not signed in"));
  start_from(Before::accepted);
  const std::string before = read_text(outbox_file());
  EXPECT_EQ(sync_authored_files(state, kTask).error(), AppError::auth("not signed in"));
  EXPECT_EQ(read_text(outbox_file()), before);
}

// A 200 whose revision is text, negative or not readable at all cannot be recorded as an
// acceptance. Unlike a 500, which gives an interrupted status, it fails the command and leaves the
// outbox as it was.
TEST_F(Sync, ASuccessWithoutARevisionFailsTheCommand) {
  sign_in.sign_in_as();
  start_from(Before::accepted);
  const std::string before = read_text(outbox_file());
  for (const char* body : {R"({"revision":"7"})", R"({"revision":-1})", "not json"}) {
    SCOPED_TRACE(body);
    server.on("PUT", authored_path("/files")).reply(Reply::text(200, body));
    EXPECT_EQ(sync_authored_files(state, kTask).error(),
              AppError::platform("save files: unexpected response (no revision)"));
    EXPECT_EQ(read_text(outbox_file()), before);
  }
  EXPECT_EQ(sync_authored_files(state, "x").error(), AppError::not_found("engineering task"));
  // With this file gone the command fails, whereas a project folder that is gone while the file
  // remains gives the status `missing`, as the next test shows.
  std::filesystem::remove(state_file("json"));
  EXPECT_EQ(sync_authored_files(state, kTask).error(),
            AppError::not_found("the project folder for this task (download the starter first)"));
}

// Neither case signs in, and the server must see no request: the project is read and judged before
// anything is sent.
TEST_F(Sync, ProjectsThatCannotBeSentAreStatuses) {
  start_from(Before::accepted);
  // The bytes FF FE are not valid UTF-8, so the file cannot travel as text and blocks the sync,
  // with its name in the detail.
  write_text(project_dir() / "img.bin", "\xff\xfe");
  auto blocked = sync_authored_files(state, kTask);
  ASSERT_TRUE(blocked);
  EXPECT_EQ(blocked->state, AuthoredFilesStatus::blocked);
  EXPECT_EQ(blocked->detail, error_message(not_text_file_message("img.bin")));
  std::filesystem::remove_all(project_dir());
  auto missing = sync_authored_files(state, kTask);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->state, AuthoredFilesStatus::missing);
  EXPECT_TRUE(server.requests().empty());
}

// Holds the upload's reply back while a handoff is saved on the main thread, then lets the sync
// finish. The sync must record its acceptance without putting back the handoff it started with.
TEST_F(Sync, AHandoffSavedDuringAnUploadSurvivesTheSync) {
  sign_in.sign_in_as();
  start_from(Before::accepted);
  fake::HeldReply held;
  server.on("PUT", authored_path("/files")).handle(held.responder(Reply::json(200, R"({"revision":6})")));
  // Written by the worker alone and read only after the join, so it needs no lock.
  std::optional<Result<AuthoredFilesView>> synced;
  std::thread worker([&] { synced = sync_authored_files(state, kTask); });
  // Not an ASSERT: returning here with the worker still joinable would end the whole test program.
  EXPECT_TRUE(testing_support::wait_until([&] { return held.arrived(); })) << "the upload never came";
  auto saved = eng_authored_save_handoff(state, kTask, {{"testing", "ran it"}}, "none");
  held.let_go();
  worker.join();
  // If the guard had to release the reply, the save was still waiting while the upload was open.
  EXPECT_FALSE(held.let_go_by_guard()) << "the save waited for the upload";
  ASSERT_TRUE(saved) << error_message(saved.error());
  ASSERT_TRUE(synced && *synced);
  const auto after = outbox();
  // The seeded {"risks": "none"} must be gone; finding it again would mean the sync wrote back an
  // old copy of the outbox.
  EXPECT_EQ(after.handoff, (std::map<std::string, std::string>{{"testing", "ran it"}}));
  EXPECT_EQ(after.handoffSavedAt, *saved);
  ASSERT_TRUE(after.accepted);
  EXPECT_EQ(after.accepted->revision, 6u);
}

}  // namespace
}  // namespace varnex::task::authored::testing
