// The starter download over real HTTP against the loopback platform: the
// shortcut, the hash header, the length limits on the head and on the
// body, and the record it leaves.
#include <sys/stat.h>
#include <chrono>

#include "standard_fixture.hpp"
#include "support/outside_folder.hpp"
#include "support/hang.hpp"
#include "support/unprivileged.hpp"
#include "util/sha256.hpp"
#include "zip/zip_support.hpp"

namespace varnex::task::standard::testing {
namespace {

using fake::Reply;
using zip::testing::build_zip;
using zip::testing::entry_of;

// Both entries sit under shop-api, the root that project_dir() also defaults to. One is deflated
// and one stored, and src/app.py comes first in the archive, so a result that starts with
// README.md shows that the list was sorted.
std::string starter_zip() {
  return build_zip({entry_of("shop-api/src/app.py", "print('hi')\n", zip::kMethodDeflate),
                    entry_of("shop-api/README.md", "# Shop\n", zip::kMethodStored)});
}

// The constructor signs in and serves the task view, but not the starter: a test that gets as far
// as the download adds that route itself. task_path is declared last, yet its initializer runs
// before the constructor body that uses it.
class Download : public EngWorld {
 protected:
  Download() {
    sign_in.sign_in_as();
    server.on("GET", task_path).reply(Reply::json_value(200, fake::eng_view_envelope_json(kTaskId)));
  }

  // Counts requests to the starter path alone, so the view request made before a download does not
  // add to the number.
  std::size_t starter_requests() const { return server.requests_to("GET", task_path + "/starter").size(); }

  const std::string task_path = "/api/eng/attempts/" + std::string(kTask);
};

TEST_F(Download, WritesTheProjectFolderAndTheRecordThenTakesTheShortcut) {
  const std::string archive = starter_zip();
  // The header carries the digest in upper case while sha256_hex gives lower case, so this
  // download passes only if the two are compared without regard to case.
  server.on("GET", task_path + "/starter").reply(fake::starter_reply(archive, upper(sha256_hex(archive))));

  const auto first = eng_prepare_workspace(state, kTaskId);
  ASSERT_TRUE(first) << error_message(first.error());
  EXPECT_EQ(first->attemptId, kTask);
  EXPECT_EQ(first->projectDir, project_dir().string());
  EXPECT_EQ(first->starterRoot, "shop-api");
  EXPECT_EQ(first->starterSha256, sha256_hex(archive));  // the header's text, lower-cased
  ASSERT_EQ(first->starterFiles.size(), 2u);
  // Paths are relative to the project folder, without shop-api/, and README.md comes first because
  // 'R' sorts before 's' by byte. The 7 is the length of "# Shop" plus its newline.
  EXPECT_EQ(first->starterFiles[0],
            (records::StarterFile{"README.md", sha256_hex("# Shop\n"), 7}));
  EXPECT_EQ(first->starterFiles[1].path, "src/app.py");
  EXPECT_EQ(read_text(project_dir() / "src" / "app.py"), "print('hi')\n");
  // The record on disk must hold what the call returned, since the second call below has nothing
  // else to answer from.
  EXPECT_EQ(json::read_json<records::EngLocalState>(read_text(state_file("json"))).value(), *first);

  // Counts requests to all routes, not just the starter's, so the shortcut may not even fetch the
  // task view again.
  const std::size_t sent = server.requests().size();
  const auto second = eng_prepare_workspace(state, kTaskId);
  ASSERT_TRUE(second) << error_message(second.error());
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(server.requests().size(), sent);
}

// A record alone is not enough for the shortcut: its project folder must exist too. Here the
// record names the right path but nothing is there, so the starter is fetched once more.
TEST_F(Download, AMissingProjectFolderIsDownloadedAgainIntoAFreshRecord) {
  const std::string archive = starter_zip();
  server.on("GET", task_path + "/starter").reply(fake::starter_reply(archive, sha256_hex(archive)));
  auto old = fake::eng_local_state_json(kTask, project_dir().string());
  // The package and the receipt belong to work in the folder that is gone. They are planted so
  // that the checks below can tell a fresh record from the old one with a few fields updated.
  old["lastPackage"] = {{"sha256", "x"}, {"bytes", 1}, {"fileCount", 1}, {"createdAt", "c"}};
  old["receipt"] = fake::eng_receipt_json(kTask);
  write_text(state_file("json"), old.dump());

  const auto record = eng_prepare_workspace(state, kTask);
  ASSERT_TRUE(record) << error_message(record.error());
  EXPECT_FALSE(record->lastPackage);
  EXPECT_FALSE(record->receipt);
  EXPECT_EQ(starter_requests(), 1u);
}

// The record names a folder other than the one worked out for this task. That is a PathEscape
// error, not a reason to download again, and it comes before even the task view is asked for.
TEST_F(Download, AnEditedProjectFolderIsRefusedBeforeAnyRequest) {
  write_text(state_file("json"), fake::eng_local_state_json(kTask, (temp / "elsewhere").string()).dump());
  const auto record = eng_prepare_workspace(state, kTask);
  ASSERT_FALSE(record);
  EXPECT_EQ(record.error().kind(), ErrorKind::PathEscape);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Download, TheHeadDecidesBeforeTheBody) {
  const std::string kNoHash = "assignment integrity check failed: the platform did not send a hash for the starter, so it was not used";
  const std::string kTooLarge = "assignment integrity check failed: the starter download is larger than expected";
  // With the limit at 50 MiB, this is 52,428,801 bytes: the smallest body that must be refused.
  const std::string big(kMaxStarterBytes + 1, '\0');
  // The hash is the right one for this body, so a refusal can come from the length alone.
  Reply held = fake::starter_reply(big, sha256_hex(big));
  held.hold_body = true;
  Reply no_header = fake::starter_reply(starter_zip(), std::nullopt);
  no_header.hold_body = true;
  struct Case {
    const char* label;
    Reply reply;
    std::string message;
  };
  // A hash header holding a control byte gets the same answer as no header at all. Its literal is
  // split after \x7f because the "cd" that follows would otherwise be read as more hex digits. A
  // chunked reply declares no length, so in the last row the limit has to be met by counting the
  // bytes as they arrive.
  const Case cases[] = {
      {"no hash header", no_header, kNoHash},
      {"a DEL byte in the hash", fake::starter_reply(starter_zip(), "ab\x7f" "cd"), kNoHash},
      // The body is held back: only a refusal on the head can answer.
      {"declared one byte past 50 MiB", held, kTooLarge},
      {"chunked past 50 MiB", Reply::chunked_bytes(200, big).with_header("x-content-sha256", sha256_hex(big)),
       kTooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    server.on("GET", task_path + "/starter").reply(c.reply);
    // The error text alone would not show a client that waited for the held body until some
    // timeout, so the elapsed time is checked as well.
    const auto started = std::chrono::steady_clock::now();
    const auto record = eng_prepare_workspace(state, kTask);
    ASSERT_FALSE(record);
    EXPECT_EQ(error_message(record.error()), c.message);
    EXPECT_LT(std::chrono::steady_clock::now() - started, testing_support::kHangBound) << "waited for the body";
    // The parent of the project folder is the task folder itself: a refused download must not
    // leave even that behind.
    EXPECT_FALSE(std::filesystem::exists(project_dir().parent_path()));
    EXPECT_FALSE(std::filesystem::exists(state_file("json")));
  }
}

TEST_F(Download, ABodyOfExactlyTheLimitIsReadWhole) {
  // Not a ZIP, but its hash over all 50 MiB matches: the whole body came.
  const std::string body(kMaxStarterBytes, '\0');
  // The limit is applied in two ways, to a declared length and to a running count of chunks, and
  // both have to let exactly 52,428,800 bytes through.
  for (const bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked" : "declared");
    Reply reply = fake::starter_reply(body, sha256_hex(body));
    reply.chunked = chunked;
    server.on("GET", task_path + "/starter").reply(reply);
    const auto record = eng_prepare_workspace(state, kTask);
    ASSERT_FALSE(record);
    EXPECT_EQ(error_message(record.error()),
              "assignment integrity check failed: the starter download is not a readable ZIP");
  }
}

// Both framings are cut, because a client notices a short body differently in each: by a declared
// length that is not reached, or by a last chunk that never comes.
TEST_F(Download, ACutBodyIsAnInterruptedDownloadWithoutTheAddress) {
  const std::string archive = starter_zip();
  for (const bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked" : "declared");
    Reply reply = Reply::cut_off(200, archive, archive.size() / 2, "application/zip");
    reply.chunked = chunked;
    // The hash is that of the whole archive, so the reply passes the header check and the failure
    // has to come from reading the body.
    reply.with_header("x-content-sha256", sha256_hex(archive));
    server.on("GET", task_path + "/starter").reply(reply);
    const auto record = eng_prepare_workspace(state, kTask);
    ASSERT_FALSE(record);
    const std::string text = error_message(record.error());
    // Just the prefix is fixed, as the rest is the transport's own wording. That wording may quote
    // the URL, so the next two checks look for the host and the port in it.
    EXPECT_TRUE(text.starts_with("platform error: starter download interrupted: ")) << text;
    EXPECT_EQ(text.find("127.0.0.1"), std::string::npos) << text;
    EXPECT_EQ(text.find(std::to_string(server.port())), std::string::npos) << text;
  }
}

// Without a record the command cannot tell whose files these are, so it refuses, although the
// download itself is good.
TEST_F(Download, AFullProjectFolderWithoutARecordStaysAndNoRecordIsWritten) {
  const std::string archive = starter_zip();
  server.on("GET", task_path + "/starter").reply(fake::starter_reply(archive, sha256_hex(archive)));
  write_text(project_dir() / "mine.txt", "keep");
  const auto record = eng_prepare_workspace(state, kTask);
  ASSERT_FALSE(record);
  EXPECT_EQ(error_message(record.error()),
            "io error: a project folder for this task already exists; it was left untouched");
  EXPECT_EQ(read_text(project_dir() / "mine.txt"), "keep");
  // A record written here would let the next call take the shortcut and present the user's own
  // folder as a prepared starter.
  EXPECT_FALSE(std::filesystem::exists(state_file("json")));
}

// The task folder swapped for a link to another folder before the command
// opens it, or while it writes: the other folder's files stay as they were,
// and a write under way finishes in the folder it opened.
TEST_F(Download, ATaskFolderSwappedForALinkLeadsNothingOutside) {
  const std::string archive = starter_zip();
  server.on("GET", task_path + "/starter").reply(fake::starter_reply(archive, sha256_hex(archive)));
  const std::filesystem::path task = project_dir().parent_path();
  const std::filesystem::path outside = temp / "outside";
  const std::filesystem::path aside = temp / "aside";
  // The empty step fires before the task folder is opened. The other fires when src is about to be
  // made in the working folder, with the task folder already open.
  for (const std::string at : {"", ".shop-api.partial/src"}) {
    SCOPED_TRACE(at);
    // After a swap the task path is a link. remove_all deletes the link itself and does not follow
    // it, so the outside folder survives the clean-up between turns.
    std::filesystem::remove_all(task);
    std::filesystem::remove_all(aside);
    std::filesystem::remove_all(state_file("json"));
    write_text(task / "notes.txt", "mine");
    // These are the places where starter files would land if a write went through the link, so an
    // overwritten file would change the snapshot.
    for (const char* path : {"README.md", "src/app.py", "shop-api/README.md", ".shop-api.partial/src/app.py"}) {
      write_text(outside / path, "outside");
    }
    const auto before = testing_support::snapshot_tree(outside);
    state.before_starter_step = testing_support::swap_at_step(at, task, aside, outside);
    const auto record = eng_prepare_workspace(state, kTask);
    // The hook lives in the shared state and would outlast this call, so it is cleared before the
    // results are checked.
    state.before_starter_step = {};
    EXPECT_EQ(testing_support::snapshot_tree(outside), before);
    if (at.empty()) {
      ASSERT_FALSE(record);
      EXPECT_EQ(error_message(record.error()), "io error: Not a directory (os error 20)");
      EXPECT_FALSE(std::filesystem::exists(state_file("json")));
    } else {
      ASSERT_TRUE(record) << error_message(record.error());
      // The folder that was open is now at aside. The rest of the write and the rename to shop-api
      // both happened there, and the call still counts as a success.
      EXPECT_EQ(read_text(aside / "shop-api" / "src" / "app.py"), "print('hi')\n");
    }
  }
}

// A task records folder the user may not write (at 0555): the starter is
// extracted, and the record that cannot be kept names the folder and what
// to do instead of the system's bare text.
TEST_F(Download, AReadOnlyRecordsFolderIsNamed) {
  const std::string archive = starter_zip();
  server.on("GET", task_path + "/starter").reply(fake::starter_reply(archive, sha256_hex(archive)));
  const auto records = state_file("json").parent_path();
  // The folder is made ahead of the run so that there is something to take the write permission
  // from.
  std::filesystem::create_directories(records);
  testing_support::open_to_everyone(temp.path());
  testing_support::hand_to_unprivileged(temp.path());
  // Root is not held back by mode bits, so the command runs as an ordinary user. The outcome comes
  // back as text, with "prepared" for a success that should not happen.
  const auto answer = testing_support::run_unprivileged([&] {
    ::chmod(records.c_str(), 0555);
    const auto record = eng_prepare_workspace(state, kTask);
    return record ? std::string("prepared") : error_message(record.error());
  });
  ::chmod(records.c_str(), 0755);
  EXPECT_EQ(answer, "io error: Varnex's task records folder " + records.string() +
                        " cannot be written: Permission denied (os error 13); make it writable again, then try again");
  EXPECT_FALSE(std::filesystem::exists(state_file("json")));
}

// A record the user may not read is named, before any request.
TEST_F(Download, AnUnreadableRecordIsNamed) {
  write_text(state_file("json"), "{}");
  testing_support::readable_for_everyone(temp.path());
  // This comes after the tree has been made readable, so the record ends up with no permission
  // bits while the folders above it can still be entered.
  std::filesystem::permissions(state_file("json"), std::filesystem::perms::none);
  const auto answer = testing_support::run_unprivileged([&] {
    const auto record = eng_prepare_workspace(state, kTask);
    return record ? std::string("prepared") : error_message(record.error());
  });
  EXPECT_EQ(answer, "io error: " + std::string(kTask) + ".json could not be read: Permission denied (os error 13)");
  EXPECT_TRUE(server.requests_to("GET", task_path).empty());
}

// The reply has no hash header either, yet the message carries the server's own text: the status
// is judged before the header is looked for.
TEST_F(Download, ThePlatformsRefusalIsTheReplyChecksError) {
  server.on("GET", task_path + "/starter").reply(Reply::json(403, R"({"error":"not yet"})"));
  const auto record = eng_prepare_workspace(state, kTask);
  ASSERT_FALSE(record);
  EXPECT_EQ(error_message(record.error()), "platform error: download starter: not yet");
}

}  // namespace
}  // namespace varnex::task::standard::testing
