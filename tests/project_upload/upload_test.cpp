// projects_upload against the loopback platform: the request as sent, and
// what each kind of answer leaves on the link and in the baseline file.
#include <gtest/gtest.h>

#include "os/process/process.hpp"
#include "support/outside_folder.hpp"
#include "upload_fixture.hpp"

namespace varnex::project_upload {
namespace {

using fake::Reply;
using nlohmann::json;
using records::projects::PendingUpload;
using testing::read_text;
using testing::write_text;

constexpr std::string_view kUploads = "/api/passport/uploads";

// The base fixture has already signed in and made the project folder, so this one connects it,
// writes two files and keeps what an upload needs in id and manifest. A test may swap the manifest
// or the files before it calls upload().
class Upload : public testing::UploadWorld {
 protected:
  Upload() {
    id = connect();
    write("src/main.rs", "fn main() {}\n");
    write("README.md", "# Proj\n");
    // This has to come after the writes: each entry takes its size and hash from the bytes on disk
    // at this moment, and a file that changes later no longer fits its entry.
    manifest = manifest_of({"src/main.rs", "README.md"});
  }

  // The default name carries outer spaces and a "!" so that tests see both forms made from it: "My
  // Project!" in the form and "my-project" in the file name and project key. For the hash, nullopt
  // and an empty string mean different things: no part at all, or an empty part.
  Result<ProjectUploadResult> upload(std::string_view intent, std::optional<std::string> hash = "h-1",
                                     std::string_view name = "  My Project!  ", UploadSettings settings = {}) {
    return projects_upload(state, id, name, manifest, intent, hash, settings);
  }

  // The link id from connect(), which is an empty string if connecting failed.
  std::string id;
  std::string manifest;
};

// Python's email parser reads the body, so the framing is judged by a second implementation
// instead of by the code that wrote it.
TEST_F(Upload, RequestIsOneMultipartBodyThatAnEmailParserReads) {
  server.on("POST", kUploads).reply(Reply::json(200, R"({"ok":true})"));
  // Extra members and white space of the manifest travel unchanged.
  manifest = R"({ "files": [)" + testing::manifest_entry(folder, "src/main.rs").dump() +
             R"(], "digest": {"value": "d", "extra": 1},  "note": "é" })";
  // "Save" with a capital is not taken as a save: the intent goes out as "preview", as the parsed
  // output below shows. That is also why a reply without a projectId is enough here.
  auto done = upload("Save", std::string());
  ASSERT_TRUE(done) << error_message(done.error());

  const auto sent = server.requests_to("POST", kUploads);
  ASSERT_EQ(sent.size(), 1u);
  const std::string content_type = sent[0].header("Content-Type").value_or("");
  ASSERT_TRUE(content_type.starts_with("multipart/form-data; boundary=varnex-")) << content_type;
  const std::string boundary = content_type.substr(content_type.find('=') + 1);
  // The prefix "varnex-" is 7 characters and 32 hex digits follow, which makes 39. The next check
  // starts at index 7 to skip the prefix, whose letters are not all hex digits.
  EXPECT_EQ(boundary.size(), 39u);
  EXPECT_EQ(boundary.find_first_not_of("0123456789abcdef", 7), std::string::npos) << boundary;
  // The last delimiter differs from those between parts by its two closing dashes; a reader
  // without them cannot tell a complete body from one cut short.
  EXPECT_TRUE(sent[0].body.ends_with("\r\n--" + boundary + "--\r\n"));
  EXPECT_TRUE(sent[0].header("Authorization").value_or("").starts_with("Bearer "));

  // The body goes to the script through a file because it holds a zip, and a process argument
  // cannot carry NUL bytes.
  write_text(temp / "body.bin", sent[0].body);
  write_text(temp / "manifest.txt", manifest);
  // The script puts the Content-Type header and a blank line before the body, since the parser
  // needs the boundary from that header to find the parts. Its arguments are the body file, the
  // header's value and the manifest file, in that order.
  os::ProcessSpec spec{
      .program = "/usr/bin/python3",
      .args = {"-c",
               "import sys, email.parser, email.policy, io, zipfile\n"
               "body = open(sys.argv[1], 'rb').read()\n"
               "head = b'Content-Type: ' + sys.argv[2].encode() + b'\\r\\n\\r\\n'\n"
               "msg = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(head + body)\n"
               "parts = list(msg.iter_parts())\n"
               "print([p.get_param('name', header='content-disposition') for p in parts])\n"
               "print(parts[0].get_filename(), parts[0].get_content_type())\n"
               "print(zipfile.ZipFile(io.BytesIO(parts[0].get_payload(decode=True))).namelist())\n"
               "print(parts[1].get_payload(decode=True).decode(), parts[2].get_payload(decode=True).decode())\n"
               "print(parts[3].get_payload(decode=True) == open(sys.argv[3], 'rb').read())\n"
               "print(repr(parts[4].get_payload(decode=True)))\n",
               (temp / "body.bin").string(), content_type, (temp / "manifest.txt").string()},
      .environment = os::Environment{{"PATH", "/usr/bin:/bin"}},
      .working_dir = std::nullopt};
  // The exit code comes first: if the script raised an error, its stderr explains more than a
  // mismatch of the output would.
  auto parsed = os::run_process(spec, os::RunLimits{});
  ASSERT_TRUE(parsed && parsed->exit && parsed->exit->code == 0) << (parsed ? parsed->err.bytes : "");
  // README.md is on disk but not in this manifest, so the zip must list src/main.rs alone. "True"
  // says the manifest part equals the original byte for byte, and b'' that the empty hash still
  // has its own part.
  EXPECT_EQ(parsed->out.bytes,
            "['file', 'name', 'intent', 'manifest', 'contentHash']\n"
            "my-project.zip application/zip\n"
            "['src/main.rs']\n"
            "My Project! preview\n"
            "True\n"
            "b''\n");
}

// With the boundary given, the body is the same on each run and can be compared byte for byte. The
// double space in the manifest would vanish if the builder parsed it and wrote it anew.
TEST_F(Upload, BodyWithAFixedBoundaryMatchesTheGoldenFile) {
  const std::string body =
      build_multipart_body("varnex-0123456789abcdef0123456789abcdef", "PK\x05\x06 package bytes",
                           {{"name", "My Project!"},
                            {"intent", "save"},
                            {"manifest", R"({"files":[],  "digest":{"value":"d"}})"},
                            {"contentHash", ""}},
                           "my-project.zip");
  EXPECT_EQ(body, read_text(VARNEX_SOURCE_DIR "/tests/project_upload/golden_multipart.txt"));
}

// Leaving the hash out must not leave it undefined on the link: the part is missing from the
// request, while the upload record stores an empty string.
TEST_F(Upload, NoContentHashMeansNoPartAndAnEmptyRecordedHash) {
  server.on("POST", kUploads).reply(Reply::json(200, R"({"projectId":"p-1"})"));
  auto done = upload("save", std::nullopt);
  ASSERT_TRUE(done) << error_message(done.error());
  const auto sent = server.requests_to("POST", kUploads);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body.find("name=\"contentHash\""), std::string::npos);
  ASSERT_TRUE(link(id).lastUpload);
  EXPECT_EQ(link(id).lastUpload->contentHash, "");
}

// One row of the answer table. A row with a result expects success and its error text is not
// looked at; a row without one expects failure with exactly that text. In pending, an empty outer
// optional means no record, an empty inner one a record without an error.
struct PendingCase {
  std::string name;
  std::string intent;
  Reply reply;
  // The command's result, or the message of its error.
  std::optional<json> result;
  std::string error;
  // The pending record left on the link: none, or its stage and error.
  std::optional<std::pair<std::string, std::optional<std::string>>> pending;
};

// The rows share one link, so each starts from what the row before left: the 401 has to clear the
// "previewed" record of the first row. A 401 or 422 is a definite refusal and leaves no record,
// while a 503, a lost connection or an incomplete save answer leaves one with its reason.
TEST_F(Upload, EachAnswerLeavesItsPendingRecord) {
  const std::vector<PendingCase> cases = {
      {"preview accepted", "preview", Reply::json(200, R"({"summary":"ok"})"),
       json{{"ok", true}, {"status", 200}, {"code", nullptr}, {"error", nullptr}, {"path", nullptr},
            {"body", {{"summary", "ok"}}}},
       "", std::pair{std::string("previewed"), std::optional<std::string>()}},
      {"401", "save", Reply::json(401, R"({"error":"expired"})"), std::nullopt,
       "platform error: upload project: Varnex did not accept the request; try again", std::nullopt},
      {"422 refusal", "save", Reply::json(422, R"({"error":"too big","code":"size","path":"a/b"})"),
       json{{"ok", false}, {"status", 422}, {"code", "size"}, {"error", "too big"}, {"path", "a/b"},
            {"body", {{"code", "size"}, {"error", "too big"}, {"path", "a/b"}}}},
       "", std::nullopt},
      {"503 without a body", "save", Reply::status_only(503),
       json{{"ok", false}, {"status", 503}, {"code", nullptr}, {"error", "Varnex answered HTTP 503"},
            {"path", nullptr}, {"body", nullptr}},
       "", std::pair{std::string("save"), std::optional<std::string>("Varnex answered HTTP 503")}},
      {"the connection closed", "preview", Reply::closed(), std::nullopt,
       "platform error: the upload was interrupted before Varnex answered: no connection",
       std::pair{std::string("preview"),
                 std::optional<std::string>("the upload was interrupted before Varnex answered: no connection")}},
      {"save without a text projectId", "save", Reply::json(200, R"({"projectId":17})"), std::nullopt,
       "platform error: the server's save response was incomplete; saving again is safe",
       std::pair{std::string("save"),
                 std::optional<std::string>("The server's save response was incomplete. Saving again is safe.")}},
      {"save answered with no JSON", "save", Reply::text(200, "<html>"), std::nullopt,
       "platform error: the server's save response was incomplete; saving again is safe",
       std::pair{std::string("save"),
                 std::optional<std::string>("The server's save response was incomplete. Saving again is safe.")}},
  };
  for (const auto& c : cases) {
    // Forgetting the requests of earlier rows lets the count below stand for this row alone, so a
    // silent retry after a 503 or a lost connection would show as 2.
    server.clear_requests();
    server.on("POST", kUploads).reply(c.reply);
    auto done = upload(c.intent);
    if (c.result) {
      ASSERT_TRUE(done) << c.name << ": " << error_message(done.error());
      // Comparing parsed JSON keeps the order of members out of the test.
      EXPECT_EQ(json::parse(varnex::json::to_json_text(*done)), *c.result) << c.name;
    } else {
      ASSERT_FALSE(done) << c.name;
      EXPECT_EQ(error_message(done.error()), c.error) << c.name;
    }
    const auto pending = link(id).pending;
    if (c.pending) {
      ASSERT_TRUE(pending) << c.name;
      EXPECT_EQ(pending->stage, c.pending->first) << c.name;
      EXPECT_EQ(pending->error, c.pending->second) << c.name;
      EXPECT_EQ(pending->digest, "digest-1") << c.name;
    } else {
      EXPECT_FALSE(pending) << c.name;
    }
    EXPECT_EQ(server.requests_to("POST", kUploads).size(), 1u) << c.name << ": sent once, never again";
    // No row is a completed save, and even an accepted preview must not move the baseline.
    EXPECT_FALSE(std::filesystem::exists(baseline(id))) << c.name;
  }
}

// The first reply is well formed and checks the whole record; the second has members of the wrong
// type and checks what is dropped.
TEST_F(Upload, SaveRecordsTheUploadAndTheBaseline) {
  server.on("POST", kUploads)
      .reply(Reply::json(200, R"({"projectId":"p-1","receiptId":"r-1","reusedExistingVersion":true})"))
      .then(Reply::json(200, R"({"projectId":"p-2","receiptId":5,"reusedExistingVersion":"true"})"));
  // A history already at its cap keeps 50, the newest first.
  ASSERT_TRUE(projects::modify_link_store(state, [&](records::projects::LinkStore& store) -> Result<void> {
    // old-0 stands at the front as the newest and old-49 at the back as the oldest. The save puts
    // its own record in front, which makes 51, so old-49 falls off and old-48 becomes the last.
    for (int i = 0; i < 50; ++i) {
      store.links[0].history.push_back(UploadRecord{"old-" + std::to_string(i), "", "p", {}, false, "t", 1, nullptr});
    }
    return {};
  }));
  auto first = upload("save");
  ASSERT_TRUE(first) << error_message(first.error());
  EXPECT_EQ(json::parse(varnex::json::to_json_text(*first))["body"]["projectId"], "p-1");

  const auto saved = link(id);
  EXPECT_FALSE(saved.pending);
  EXPECT_EQ(saved.projectKey, "upload/my-project");
  ASSERT_TRUE(saved.lastUpload);
  // The digest and the git member come from the manifest, "h-1" from the upload() default, and the
  // ids and the flag from the reply. The time is exact because the app state runs on the fake
  // sign-in's clock.
  const UploadRecord expected{"digest-1", "h-1", "p-1", "r-1", true, "2023-11-14T22:13:20.000Z", 2,
                              json{{"branch", "main"}}};
  EXPECT_EQ(*saved.lastUpload, expected);
  ASSERT_EQ(saved.history.size(), 50u);
  EXPECT_EQ(saved.history.front(), expected);
  EXPECT_EQ(saved.history.back().digest, "old-48");
  ASSERT_TRUE(saved.lastCheck);
  // A save also counts as a check of the project, with the same time and digest as the upload.
  EXPECT_EQ(*saved.lastCheck, (records::projects::CheckRecord{"2023-11-14T22:13:20.000Z", "digest-1", 0, 0, 0}));
  EXPECT_EQ(read_text(baseline(id)), read_text(VARNEX_SOURCE_DIR "/tests/project_upload/golden_uploaded.json"));

  // A receipt id that is no text and a flag given as text are not taken.
  auto second = upload("save");
  // Wrong types in these two members do not fail the save, unlike a projectId that is no text,
  // which the answer table shows as an error.
  ASSERT_TRUE(second);
  EXPECT_EQ(link(id).lastUpload->receiptId, std::nullopt);
  EXPECT_FALSE(link(id).lastUpload->reusedExistingVersion);
}

// The baseline goes below the data folder as projects_baseline reads it:
// with `collections` or the link's own folder swapped for a link to an
// outside folder holding a baseline of the same name, the save fails, the
// baseline reads as none, and nothing outside is written.
TEST_F(Upload, ABaselineFolderSwappedForALinkIsNeverWrittenThrough) {
  // The platform accepts each save, so the failure below can only come from the local side.
  server.on("POST", kUploads).reply(Reply::json(200, R"({"projectId":"p-1"})"));
  struct Case {
    const char* name;
    std::string swapped;  // below the data folder
    std::string planted;  // the baseline's place below the outside folder
  };
  // In the first case collections/<id>/uploaded.json would lead to <id>/uploaded.json in the
  // outside folder, in the second to uploaded.json at its top. The planted file sits exactly
  // there, so following the link would overwrite it or read it back.
  const Case cases[] = {
      {"the collections folder", "collections", id + "/uploaded.json"},
      {"the link's own folder", "collections/" + id, "uploaded.json"},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto outside = temp / ("outside-" + std::to_string(++round));
    write_text(outside / c.planted, "outside baseline");
    const auto before = testing_support::snapshot_tree(outside);
    // In the second round this removes the link left by the first: remove_all deletes a symbolic
    // link itself and does not enter its target. A real folder is then built again for the swap.
    std::filesystem::remove_all(folders.app_data / "collections");
    std::filesystem::create_directories(folders.app_data / "collections" / id);
    testing_support::swap_for_link(folders.app_data / c.swapped, temp / ("aside-" + std::to_string(round)), outside);

    auto saved = upload("save");
    ASSERT_FALSE(saved) << "wrote the baseline through the link";
    EXPECT_EQ(error_message(saved.error()), "io error: Not a directory (os error 20)");
    EXPECT_EQ(link(id).pending->error, error_message(saved.error()));
    auto read = projects::projects_baseline(state, id);
    ASSERT_TRUE(read) << error_message(read.error());
    // The read succeeds with null, as for a link without a baseline, rather than returning the
    // planted text or an error.
    EXPECT_TRUE(read->is_null());
    EXPECT_EQ(testing_support::snapshot_tree(outside), before);
  }
}

// The server takes the request and does not answer, so only the 500 ms limit passed in the
// settings ends the wait.
TEST_F(Upload, StalledRequestTimesOutAndKeepsTheReason) {
  server.on("POST", kUploads).reply(Reply::never());
  auto done = upload("save", "h", "Proj", UploadSettings{std::chrono::milliseconds(500)});
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), AppError::platform("the upload was interrupted before Varnex answered: timed out"));
  ASSERT_TRUE(link(id).pending);
  EXPECT_EQ(link(id).pending->error, "the upload was interrupted before Varnex answered: timed out");
}

// A port nobody listens on gives the same words as a connection closed without an answer.
TEST_F(Upload, ClosedPortIsNoConnection) {
  ASSERT_TRUE(auth::require_sign_in(sign_in.context(), "x"));  // the token is fresh before the platform goes away
  server.stop();
  auto done = upload("preview");
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), AppError::platform("the upload was interrupted before Varnex answered: no connection"));
  EXPECT_EQ(link(id).pending->stage, "preview");
}

TEST_F(Upload, LinkRemovedWhileUploadingStillAnswersOk) {
  // The handler runs while the upload waits for its answer, so the link disappears between the
  // marking of the attempt and the recording of the result. Unlinking must be able to finish
  // during that wait, or the reply would not be sent.
  server.on("POST", kUploads).handle([this](const fake::RecordedRequest&) {
    EXPECT_TRUE(projects::projects_unlink(state, id));
    return Reply::json(200, R"({"projectId":"p-1"})");
  });
  auto done = upload("save");
  ASSERT_TRUE(done) << error_message(done.error());
  EXPECT_TRUE(done->ok);
  // Recording the result must not bring the removed link back.
  EXPECT_TRUE(projects::load_link_store(state)->links.empty());
}

TEST_F(Upload, FailuresBeforeSendingLeaveThePendingRecordAsItWas) {
  // A record unlike any that this test's uploads would write, so both an overwrite and a clearing
  // show up in the comparison.
  const PendingUpload earlier{"old", "2020-01-01T00:00:00.000Z", "save", "an earlier failure"};
  ASSERT_TRUE(projects::update_link(state, id, earlier));
  write("grown.txt", "one");
  const std::string grown_manifest = manifest_of({"grown.txt"});
  // The manifest was taken when the file held "one", 3 bytes; now it holds 8, so its entry no
  // longer fits what packing reads.
  write("grown.txt", "one more");
  struct Case {
    std::string name;
    std::string link_id;
    std::string project_name;
    std::string manifest;
    AppError error;
  };
  // The first row has a bad manifest as well, yet the name's error is expected, which fixes the
  // order: the name is checked before the manifest is parsed.
  const std::vector<Case> cases = {
      {"no name", id, "!!", "not even JSON",
       AppError::execution("give the project a name of at least two letters or numbers")},
      {"bad manifest", id, "Proj", "{}", AppError::execution("the collection manifest is not valid: missing field "
                                                              "`files` at line 1 column 2")},
      {"packing check", id, "Proj", grown_manifest,
       AppError::integrity("grown.txt changed after you reviewed it; review the project again")},
      {"unknown link", "0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a10", "Proj", manifest,
       AppError::not_found("connected project")},
  };
  for (const auto& c : cases) {
    auto done = projects_upload(state, c.link_id, c.project_name, c.manifest, "save", std::nullopt);
    ASSERT_FALSE(done) << c.name;
    EXPECT_EQ(done.error(), c.error) << c.name << ": " << error_message(done.error());
    // This looks at the fixture's own link, also in the row that uploads to an unknown one.
    EXPECT_EQ(link(id).pending, earlier) << c.name;
  }
  EXPECT_TRUE(server.requests_to("POST", kUploads).empty());
}

// Id, name and manifest are all unusable here, so getting the sign-in error proves that this check
// runs before the others.
TEST_F(Upload, SignedOutIsRefusedFirst) {
  fake::FakePlatform other;
  fake::FakeSignIn signed_out(other);
  task::standard::EngState signed_out_eng{eng_dirs, signed_out.context()};
  // Shares the folders and runtime of the signed-in world; the clock, error log, sign-in context
  // and engine state belong to the account that never signed in.
  AppState signed_out_state{runtime,       signed_out.clock(),         folders,           eng_dirs,
                            version_check, signed_out.recent_errors(), signed_out.context(), signed_out_eng};
  auto done = projects_upload(signed_out_state, "nonsense", "!!", "{}", "save", std::nullopt);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), AppError::auth("sign in first, then analyze a project"));
}

// Failures after the attempt was marked never leave it reading as under way.
TEST_F(Upload, FailuresAfterMarkingTheAttemptRecordTheirError) {
  // The authorised request cannot be built: the second renewal fails.
  fake::Tokens short_lived;
  // The upload needs a token twice, before and after the attempt is marked. One that lives 30
  // seconds is due for renewal again at the second use, and that renewal meets the 500.
  short_lived.expires_in = 30;
  server.on("POST", fake::kRefreshTarget)
      .reply(fake::refresh_reply(short_lived))
      .then(Reply::json(500, R"({"error":"down"})"));
  auto unbuilt = upload("preview");
  ASSERT_FALSE(unbuilt);
  ASSERT_TRUE(link(id).pending);
  EXPECT_EQ(link(id).pending->stage, "preview");
  EXPECT_EQ(link(id).pending->error, error_message(unbuilt.error()));
  // The attempt was marked although no request went out, so the link must carry the reason.
  EXPECT_TRUE(server.requests_to("POST", kUploads).empty());

  // The baseline cannot be written: its folder's place is taken by a file.
  server.on("POST", fake::kRefreshTarget).reply(fake::refresh_reply({}));
  server.on("POST", kUploads).reply(Reply::json(200, R"({"projectId":"p-1"})"));
  write_text(folders.app_data / "collections", "not a folder");
  auto unwritten = upload("save");
  ASSERT_FALSE(unwritten);
  EXPECT_EQ(unwritten.error().kind(), ErrorKind::Io);
  ASSERT_TRUE(link(id).pending);
  EXPECT_EQ(link(id).pending->stage, "save");
  EXPECT_EQ(link(id).pending->error, error_message(unwritten.error()));
  // The platform accepted the save, but without a baseline on disk the link must not claim a
  // finished upload.
  EXPECT_FALSE(link(id).lastUpload);
}

}  // namespace
}  // namespace varnex::project_upload
