// The task's local record: its file form, the attempt view over it, the
// receipt a submission keeps in it, and writers that meet on one task.
#include <thread>

#include "standard_fixture.hpp"
#include "support/fifo.hpp"
#include "support/outside_folder.hpp"

namespace varnex::task::standard::testing {
namespace {

using fake::Reply;

const std::string kSubmitPath = "/api/eng/attempts/" + std::string(kTask) + "/submit";

// The receipt and the last package are unset here, which the tests below build on: they set one or
// both and look for what a writer kept. The folder /p/shop-api is just text in the record.
records::EngLocalState sample_record() {
  return *json::read_json<records::EngLocalState>(fake::eng_local_state_json(kTask, "/p/shop-api"));
}

class LocalRecord : public EngWorld {};

// Pins the file's exact text, key order and two-space indent included, then reads it back to show
// that nothing is lost on the way.
TEST_F(LocalRecord, TheFileFormIsIndentedInDeclaredOrder) {
  // Digests of 64 equal characters, the length of a SHA-256 in hex, so each one can be told apart
  // in the expected text: b for the starter, c for its file, a for the package.
  const std::string a64(64, 'a'), b64(64, 'b'), c64(64, 'c');
  struct Case {
    std::string name;
    std::function<void(records::EngLocalState&)> change;
    std::string file;
  };
  const std::vector<Case> cases = {
      {"as the starter download leaves it", [](records::EngLocalState&) {},
       "{\n"
       "  \"attemptId\": \"0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a10\",\n"
       "  \"projectDir\": \"/p/shop-api\",\n"
       "  \"starterRoot\": \"shop-api\",\n"
       "  \"starterSha256\": \"" + b64 + "\",\n"
       "  \"materializedAt\": \"2026-12-15T09:00:00+00:00\",\n"
       "  \"starterFiles\": [\n"
       "    {\n"
       "      \"path\": \"README.md\",\n"
       "      \"sha256\": \"" + c64 + "\",\n"
       "      \"bytes\": 12\n"
       "    }\n"
       "  ],\n"
       "  \"lastPackage\": null,\n"
       "  \"receipt\": null\n"
       "}"},
      {"no files, a package and a receipt",
       [&](records::EngLocalState& r) {
         // An empty list is written as [] and not left out; the unset fields of the package below
         // are written as null in the same way.
         r.starterFiles.clear();
         r.lastPackage = records::LocalPackage{.sha256 = a64, .bytes = 10, .fileCount = 2, .createdAt = "t",
                                               .uploadId = "u", .uploadStatus = std::nullopt, .serverSha256 = std::nullopt};
         r.receipt = *json::read_json<records::EngReceipt>(fake::eng_receipt_json(kTask));
       },
       "{\n"
       "  \"attemptId\": \"0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a10\",\n"
       "  \"projectDir\": \"/p/shop-api\",\n"
       "  \"starterRoot\": \"shop-api\",\n"
       "  \"starterSha256\": \"" + b64 + "\",\n"
       "  \"materializedAt\": \"2026-12-15T09:00:00+00:00\",\n"
       "  \"starterFiles\": [],\n"
       "  \"lastPackage\": {\n"
       "    \"sha256\": \"" + a64 + "\",\n"
       "    \"bytes\": 10,\n"
       "    \"fileCount\": 2,\n"
       "    \"createdAt\": \"t\",\n"
       "    \"uploadId\": \"u\",\n"
       "    \"uploadStatus\": null,\n"
       "    \"serverSha256\": null\n"
       "  },\n"
       "  \"receipt\": {\n"
       "    \"attemptId\": \"0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a10\",\n"
       "    \"submissionId\": \"sub-1\",\n"
       "    \"archiveSha256\": \"" + a64 + "\",\n"
       "    \"archiveBytes\": 2048,\n"
       "    \"submittedAt\": \"2026-12-15T11:00:00+00:00\",\n"
       "    \"late\": false,\n"
       "    \"processing\": \"queued\",\n"
       "    \"alreadySubmitted\": false\n"
       "  }\n"
       "}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh record for each case, so one case's change does not reach the next.
    auto record = sample_record();
    c.change(record);
    ASSERT_TRUE(write_eng_local_state(state, record));
    EXPECT_EQ(read_text(state_file("json")), c.file);
    auto back = read_eng_local_state(state, kTask);
    // Two layers are checked before the double dereference: the outer one says whether the read
    // worked, the inner one whether there was a record.
    ASSERT_TRUE(back && *back);
    EXPECT_EQ(**back, record);
  }
}

// A record that is absent or cannot be parsed is a successful read of nothing, so the attempt view
// still works without it. A path that cannot be read as a file at all is an error, as the end of
// the test shows.
TEST_F(LocalRecord, MissingOrDamagedReadsAsNone) {
  struct Case {
    std::string name;
    std::optional<std::string> file;
  };
  // Valid JSON that lacks one required key: it has to count as damaged just as broken text does.
  auto no_files = fake::eng_local_state_json(kTask, "/p/shop-api");
  no_files.erase("starterFiles");
  const std::vector<Case> cases = {
      {"no file", std::nullopt},
      {"broken JSON", "{\"attemptId\":"},
      {"no starterFiles", no_files.dump()},
      {"a starter file without bytes", R"({"attemptId":"a","projectDir":"p","starterRoot":"r","starterSha256":"s",)"
                                       R"("materializedAt":"m","starterFiles":[{"path":"x","sha256":"y"}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's file, so a case without a file really has none.
    std::filesystem::remove(state_file("json"));
    if (c.file) write_text(state_file("json"), *c.file);
    auto read = read_eng_local_state(state, kTask);
    // The outer success matters here: damage is reported as "no record", not as an error the
    // caller would have to handle.
    ASSERT_TRUE(read) << error_message(read.error());
    EXPECT_FALSE(read->has_value());
    auto view = eng_attempt_view(state, *json::read_json<records::EngView>(fake::eng_view_json(kTaskId)));
    ASSERT_TRUE(view) << error_message(view.error());
    EXPECT_FALSE(view->local.has_value());
    // Without a record the view still names the folder a download would use; it is worked out from
    // the folders and the task, and the next check shows that it is not created.
    EXPECT_EQ(view->plannedProjectDir, project_dir().string());
    EXPECT_FALSE(std::filesystem::exists(project_dir())) << "planned only";
    if (c.file) {
      // Reading must not repair, rewrite or remove a damaged file; its text stays byte for byte.
      EXPECT_EQ(read_text(state_file("json")), *c.file) << "left as it was";
    }
  }
  // A record folder in the file's place is a read failure, not "none".
  std::filesystem::remove(state_file("json"));
  std::filesystem::create_directories(state_file("json"));
  auto read = read_eng_local_state(state, kTask);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind(), ErrorKind::Io);
}

// What stands in a record's or a draft journal's place is named for what it
// is, at once: a FIFO is never waited on.
TEST_F(LocalRecord, SomethingElseInARecordsPlaceIsNamedAtOnce) {
  struct Case {
    std::string what;
    std::string extension;
    std::function<void(const std::filesystem::path&)> plant;
    std::string error;
  };
  // The error texts name the file alone, not its whole path. The folder case adds the parent
  // folder, because there the user is told to move something out of it.
  const std::string record = std::string(kTask) + ".json";
  const std::string journal = std::string(kTask) + ".drafts.json";
  const std::vector<Case> cases = {
      {"a FIFO as the record", "json", testing_support::plant_fifo,
       "io error: " + record + " is a FIFO, not a regular file"},
      {"a FIFO as the journal", "drafts.json", testing_support::plant_fifo,
       "io error: " + journal + " is a FIFO, not a regular file"},
      {"a folder as the record", "json", [](const auto& at) { std::filesystem::create_directories(at); },
       "io error: " + record + " is a folder, not a record of the task; move it out of Varnex's task records folder " +
           state_file("json").parent_path().string() + ", then try again"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto at = state_file(c.extension);
    // remove_all and not remove, since the thing in the way may be a folder with content.
    std::filesystem::remove_all(at);
    c.plant(at);
    // Opening a FIFO for reading normally blocks until a writer comes, so the read runs under a
    // deadline and a reader that waits fails the test instead of hanging it.
    auto done = testing_support::within_deadline(at, [&] {
      // The extension picks the reader: "json" goes to the record's reader, "drafts.json" to the
      // journal's.
      if (c.extension == "json") {
        auto read = read_eng_local_state(state, kTask);
        return read ? std::string("read") : error_message(read.error());
      }
      auto read = eng_drafts_local(state, kTask);
      return read ? std::string("read") : error_message(read.error());
    });
    EXPECT_TRUE(done.in_time);
    EXPECT_EQ(done.value, c.error);
    // Cleared again so that the next case meets one planted thing, not also a FIFO left at the
    // other path.
    std::filesystem::remove_all(at);
  }
}

TEST_F(LocalRecord, TheViewCarriesTheRecordAndUnsetFoldersAreNoSession) {
  write_record();
  auto view = eng_attempt_view(state, *json::read_json<records::EngView>(fake::eng_view_json(kTaskId)));
  ASSERT_TRUE(view) << error_message(view.error());
  ASSERT_TRUE(view->local.has_value());
  EXPECT_EQ(view->local->projectDir, project_dir().string());
  EXPECT_EQ(view->os, "linux");

  // Folders that were never initialised. The view and the draft store both have to refuse, as
  // there is no place to read from or write to.
  task::folders::EngDirs unset;
  EngState bare(unset, sign_in.context());
  auto none = eng_attempt_view(bare, *json::read_json<records::EngView>(fake::eng_view_json(kTaskId)));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind(), ErrorKind::NoSession);
  ASSERT_FALSE(eng_draft_store(bare, kTask, "risks", "x", 0, false));
}

// After a submission the record differs from before in its receipt alone, and a record that is
// absent or damaged is neither created nor replaced. The submission succeeds in all three cases,
// because the platform has accepted it by then.
TEST_F(LocalRecord, SubmitKeepsOnlyTheReceipt) {
  sign_in.sign_in_as();
  const auto receipt_json = fake::eng_receipt_json(kTask, "sub-2");
  server.on("POST", kSubmitPath).reply(Reply::json_value(200, {{"receipt", receipt_json}}));
  const auto receipt = *json::read_json<records::EngReceipt>(receipt_json);

  struct Case {
    std::string name;
    std::optional<std::string> file;           // none: no record
    std::optional<std::string> after;          // none: the file as it was (or still none)
  };
  auto with_package = sample_record();
  with_package.lastPackage = records::LocalPackage{.sha256 = "s", .bytes = 1, .fileCount = 1, .createdAt = "c",
                                                   .uploadId = std::string(kUpload), .uploadStatus = "accepted",
                                                   .serverSha256 = "s"};
  with_package.receipt = *json::read_json<records::EngReceipt>(fake::eng_receipt_json(kTask, "sub-old"));
  // A copy with one field replaced: a submission that also touched the package, such as its
  // uploadId or status, would give a different file.
  auto expected = with_package;
  expected.receipt = receipt;
  const std::vector<Case> cases = {
      {"a record with an older receipt", json::to_indented_json_text(with_package),
       json::to_indented_json_text(expected)},
      {"no record", std::nullopt, std::nullopt},
      {"a damaged record", std::string("{\"attemptId\": \"x\""), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the whole state folder, so the case without a record starts without one.
    std::filesystem::remove_all(temp / "data" / "eng");
    if (c.file) write_text(state_file("json"), *c.file);
    auto got = eng_submit(state, kTask, kUpload, {{"testing", "t"}});
    ASSERT_TRUE(got) << error_message(got.error());
    // The caller gets the platform's receipt even when there was no record to keep it in.
    EXPECT_EQ(*got, receipt);
    if (!c.file) {
      EXPECT_FALSE(std::filesystem::exists(state_file("json")));
    } else {
      // With no "after" text the expected file is the one written before: the damaged record must
      // still read {"attemptId": "x" afterwards.
      EXPECT_EQ(read_text(state_file("json")), c.after.value_or(*c.file));
    }
  }
}

// The record cannot be read, and the call reports that although the platform already has the
// submission. A caller must therefore not take this Io error to mean that nothing was sent.
TEST_F(LocalRecord, ANotReadableRecordFailsTheSubmitAfterTheSend) {
  sign_in.sign_in_as();
  server.on("POST", kSubmitPath).reply(Reply::json_value(200, {{"receipt", fake::eng_receipt_json(kTask)}}));
  std::filesystem::create_directories(state_file("json"));
  auto got = eng_submit(state, kTask, kUpload, {});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), ErrorKind::Io);
  // One request in all: the local failure comes after the send and does not cause a second one.
  EXPECT_EQ(server.requests_to("POST", kSubmitPath).size(), 1u);
}

// A submission and a package writer on one task at the same time: each
// keeps the other's field, and the record always parses.
TEST_F(LocalRecord, ParallelWritersOfOneTaskKeepBothFields) {
  sign_in.sign_in_as();
  server.on("POST", kSubmitPath).reply(Reply::json_value(200, {{"receipt", fake::eng_receipt_json(kTask)}}));
  ASSERT_TRUE(eng_submit(state, kTask, kUpload, {}));  // renew the sign-in once, up front
  // Repeated because a lost update depends on how the threads happen to interleave, and a single
  // round could miss it.
  for (int round = 0; round < 15; ++round) {
    SCOPED_TRACE(round);
    // Puts back a record with neither field, so what is found after the join was written in this
    // round.
    ASSERT_TRUE(write_eng_local_state(state, sample_record()));
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    // Six threads in all, three submitting and three updating. They hold references to the locals
    // of this round, which is why they are joined before it ends; i is copied, since the loop goes
    // on changing it.
    for (int i = 0; i < 3; ++i) {
      threads.emplace_back([&] {
        // The threads only count failures in the atomic; the count is checked after the join, on
        // the test's own thread.
        if (!eng_submit(state, kTask, kUpload, {})) ++failures;
      });
      threads.emplace_back([&, i] {
        // The callback sets one field of the record it is handed. The receipt therefore survives
        // only if that record is the latest one and no submission writes between its read and its
        // write.
        auto done = update_eng_local_state(state, kTask, [&](records::EngLocalState& r) {
          r.lastPackage = records::LocalPackage{.sha256 = std::to_string(i), .bytes = 1, .fileCount = 1,
                                                .createdAt = "c", .uploadId = std::nullopt,
                                                .uploadStatus = std::nullopt, .serverSha256 = std::nullopt};
        });
        // A success holding false counts as a failure too, since the record is known to exist
        // here.
        if (!done || !*done) ++failures;
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    auto record = read_eng_local_state(state, kTask);
    ASSERT_TRUE(record && *record) << "the record parses";
    // A writer that put back an older copy would leave one of these two fields unset.
    EXPECT_TRUE((*record)->receipt.has_value());
    EXPECT_TRUE((*record)->lastPackage.has_value());
  }
}

// The record and the drafts are written below the state folder as their
// readers open it: a state folder swapped for a link to an outside one
// holding files of the same names fails the write with the read's text, and
// nothing outside is written or moved aside.
TEST_F(LocalRecord, AStateFolderSwappedForALinkIsNeverWrittenThrough) {
  struct Case {
    const char* name;
    std::function<Result<void>(const EngState&)> write;
  };
  const Case cases[] = {
      {"the record", [](const EngState& s) { return write_eng_local_state(s, sample_record()); }},
      {"the drafts", [](const EngState& s) { return write_draft_journal(s, kTask, {}, false); }},
      {"the drafts, a damaged journal kept aside",
       [](const EngState& s) { return write_draft_journal(s, kTask, {}, true); }},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own world, numbered 1 to 3, so the swapped folder of one case is not met
    // by the next, nor by the fixture's own state.
    const auto world = temp / std::to_string(++round);
    task::folders::EngDirs linked_dirs;
    linked_dirs.init(world / "data", world / "docs");
    const EngState linked{linked_dirs, sign_in.context()};
    const auto outside = world / "outside";
    // The outside files bear the very names the record and the journal have, so a write that
    // followed the link would land on them.
    write_text(outside / (std::string(kTask) + ".json"), "outside record");
    write_text(outside / (std::string(kTask) + ".drafts.json"), "outside drafts");
    std::filesystem::create_directories(world / "data" / "eng");
    // The state folder has to exist first, as the swap moves it aside. From here on data/eng leads
    // to the outside folder.
    testing_support::swap_for_link(world / "data" / "eng", world / "aside", outside);
    const auto before = testing_support::snapshot_tree(outside);

    // The reader's refusal gives the text the writers are held to: the two are compared first,
    // then the wording itself is pinned.
    auto read = read_draft_journal(linked, kTask);
    ASSERT_FALSE(read);
    auto written = c.write(linked);
    ASSERT_FALSE(written) << "wrote through the link";
    EXPECT_EQ(error_message(written.error()), error_message(read.error()));
    EXPECT_EQ(error_message(written.error()), "io error: eng is a symbolic link, not a folder");
    // The whole tree is compared and not just the two files, so a temporary file or a journal
    // moved aside would be noticed too.
    EXPECT_EQ(testing_support::snapshot_tree(outside), before);
  }
}

}  // namespace
}  // namespace varnex::task::standard::testing
