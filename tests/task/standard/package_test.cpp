// The package preview and upload of a standard task: the project folder
// marked against its starter, and the archive sent through an upload slot
// to the file storage (the loopback platform at the account service's
// address) and checked by the platform.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>

#include "command/recording_app_handle.hpp"
#include "standard_fixture.hpp"
#include "task/handin/archive.hpp"
#include "records/enums.hpp"
#include "support/bind_mount.hpp"
#include "support/unprivileged.hpp"
#include "files/file_names.hpp"
#include "util/sha256.hpp"

namespace varnex::task::standard::testing {
namespace {

using fake::Reply;
using Json = nlohmann::json;

// A project folder and its record: the starter's files as they came.
class ProjectWorld : public EngWorld {
 protected:
  // Writes the files as `starter` lists them. A test that later adds to `starter` has to write
  // that file itself.
  ProjectWorld() {
    for (const auto& [path, content] : starter) write_text(project_dir() / path, content);
  }

  // The record, with the starter's digests (or the given ones).
  void record(std::map<std::string, std::string> digests = {}, Json receipt = nullptr) {
    // The digests come from `starter`, not from the disk, so a file changed on disk differs from
    // its record. An entry in `digests` replaces the computed value for that path.
    Json files = Json::array();
    for (const auto& [path, content] : starter) {
      const std::string digest = digests.contains(path) ? digests[path] : sha256_hex(content);
      files.push_back({{"path", path}, {"sha256", digest}, {"bytes", content.size()}});
    }
    // Rebuilt from the fake's record on each call, so calling it again also drops the last package
    // of an earlier upload; the upload tables rely on that.
    Json record = fake::eng_local_state_json(kTask, project_dir().string());
    record["starterFiles"] = files;
    record["receipt"] = receipt;
    write_text(state_file("json"), record.dump(2));
  }

  records::EngLocalState stored_record() const {
    return json::read_json<records::EngLocalState>(read_text(state_file("json"))).value();
  }

  std::map<std::string, std::string> starter = {
      {"README.md", "# Shop\n"}, {"src/app.py", "print('hi')\n"}, {"varnex.json", "{}\n"}, {"src/zeta.py", "z\n"}};
};

// ---- preview

class Preview : public ProjectWorld {};

// One folder with each kind of mark at once. The whole reply is compared as text, so the order of
// keys and entries is pinned too: names are sorted by bytes, which puts "Notes.md" and "README.md"
// before "big.bin".
TEST_F(Preview, MarksEachFileAgainstTheStarter) {
  write_text(project_dir() / "src" / "app.py", "print('changed')\n");  // modified
  write_text(project_dir() / "Notes.md", "new\n");                     // added, before "README.md" by bytes
  std::filesystem::remove(project_dir() / "src" / "zeta.py");           // removed
  // 1,048,577 is 1024 * 1024 + 1, one byte over the limit. The record gets the file's true digest,
  // yet the preview marks it modified and adds a problem.
  starter["big.bin"] = std::string(1'048'577, 'b');                    // a starter file over 1 MiB
  write_text(project_dir() / "big.bin", starter["big.bin"]);
  // Left out of the package as a possible secret, so it is also listed as removed from the
  // starter, although the file is still on disk.
  starter[".env"] = "KEY=1\n";  // a starter file the scan leaves out
  write_text(project_dir() / ".env", starter[".env"]);
  // The content is unchanged, but digests are compared as exact text here, so the upper-case one
  // makes varnex.json "modified".
  record({{"varnex.json", upper(sha256_hex("{}\n"))}});  // a digest in upper case

  const auto scan = eng_package_preview(state, kTaskId);
  ASSERT_TRUE(scan) << error_message(scan.error());
  // The total counts the included files alone: 4 + 7 + 1048577 + 17 + 3 = 1048608, without the 6
  // bytes of .env.
  EXPECT_EQ(json::to_json_text(*scan),
            R"({"root":"shop-api","included":[)"
            R"({"path":"Notes.md","bytes":4,"change":"added"},)"
            R"({"path":"README.md","bytes":7,"change":"unchanged"},)"
            R"({"path":"big.bin","bytes":1048577,"change":"modified"},)"
            R"({"path":"src/app.py","bytes":17,"change":"modified"},)"
            R"({"path":"varnex.json","bytes":3,"change":"modified"}],)"
            R"("excluded":[{"path":".env","reason":"possible_secret"}],)"
            R"("removedFromStarter":[".env","src/zeta.py"],"totalBytes":1048608,)"
            R"("problems":["big.bin is larger than 1 MB. Remove large data or generated files."]})");
}

TEST_F(Preview, AnUnchangedFolderHasNothingToReport) {
  record();
  const auto scan = eng_package_preview(state, kTask);
  ASSERT_TRUE(scan) << error_message(scan.error());
  for (const auto& file : scan->included) EXPECT_EQ(file.change, FileChange::unchanged) << file.path;
  EXPECT_TRUE(scan->removedFromStarter.empty());
  EXPECT_TRUE(scan->problems.empty());
}

// Links, FIFOs and a bind mount that would bring an outside folder into the
// preview: it lists nothing of it and reads nothing there. (A folder
// swapped for a link during the scan is the scan's own table.)
TEST_F(Preview, NothingOutsideTheProjectFolderIsListedOrRead) {
  namespace fs = std::filesystem;
  const fs::path outside = temp / "outside";
  struct Case {
    std::string name;
    std::function<void()> plant;
    bool mount = false;  // the outside folder bind-mounted at "data"
    // The included paths and the exclusions, or the error's text.
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"links to the outside folder and into it",
       [&] {
         fs::create_directory_symlink(outside, project_dir() / "src" / "out");
         fs::create_symlink(outside / "key.txt", project_dir() / "key.txt");
       },
       false, "README.md src/app.py src/zeta.py varnex.json | key.txt:link src/out:link"},
      {"the project folder a link to the outside folder",
       [&] {
         // The project folder itself becomes the link. That refuses the whole preview, where a
         // link inside the folder is just listed as excluded.
         fs::rename(project_dir(), temp / "moved-aside");
         fs::create_directory_symlink(outside, project_dir());
       },
       false, "execution error: " + std::string(task::handin::kLinkedProjectFolder)},
      {"a FIFO in a starter file's place",
       [&] {
         fs::remove(project_dir() / "src" / "zeta.py");
         // Opening this for reading would block, as nothing writes to it; the scan has to go by
         // the file's type and list it as system_file.
         ASSERT_EQ(::mkfifo((project_dir() / "src" / "zeta.py").c_str(), 0600), 0);
       },
       false, "README.md src/app.py varnex.json | src/zeta.py:system_file"},
      {"a bind mount of the outside folder", [] {}, true, "README.md src/app.py src/zeta.py varnex.json | data:link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a newly built folder. remove_all takes away a link left by the case
    // before without following it, so the outside folder is not emptied through it.
    fs::remove_all(temp / "docs");
    fs::remove_all(temp / "moved-aside");
    for (const auto& [path, content] : starter) write_text(project_dir() / path, content);
    write_text(outside / "key.txt", "outside secret");
    write_text(outside / "README.md", "# Outside\n");
    record();
    c.plant();
    // Lives for one round of the loop, so it is destroyed before the next round removes the
    // project folder.
    std::optional<testing_support::BindMount> mount;
    if (c.mount) {
      mount.emplace(outside, project_dir() / "data");
      if (!mount->made()) {
        // Mounting needs rights a developer's run often lacks, so the case is passed over there
        // with a printed note. In CI the same lack is a failure, so the case cannot quietly go
        // untested.
        if (testing_support::running_in_ci()) ADD_FAILURE() << "no bind mount: " << mount->why();
        else std::printf("skipped (no bind mount, needs root): %s\n", mount->why().c_str());
        continue;
      }
    }
    const auto scan = eng_package_preview(state, kTask);
    std::string got;
    if (scan) {
      // Builds one line for the comparison: the included paths, a bar, then each excluded path
      // with its reason.
      for (const auto& file : scan->included) got += (got.empty() ? "" : " ") + file.path;
      got += " |";
      for (const auto& entry : scan->excluded) {
        std::string reason = json::to_json_text(entry.reason);
        // The reason comes as a JSON string, so its quotes are cut off: "link" with quotes is 6
        // characters, and substr(1, 4) gives link.
        got += " " + entry.path + ":" + reason.substr(1, reason.size() - 2);
      }
    } else {
      got = error_message(scan.error());
    }
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(read_text(outside / "key.txt"), "outside secret");
  }
}

// A folder the candidate may not read fails the preview, named below the
// project folder.
TEST_F(Preview, AnUnreadableFolderIsNamed) {
  record();
  write_text(project_dir() / "src" / "locked" / "a.txt", "a");
  // Comes before the folder is locked, since it could otherwise open the folder again. The scan
  // runs without privileges because root is not held back by permission bits.
  testing_support::readable_for_everyone(temp.path());
  std::filesystem::permissions(project_dir() / "src" / "locked", std::filesystem::perms::none);
  const auto answer = testing_support::run_unprivileged([&] {
    auto scan = eng_package_preview(state, kTask);
    return scan ? std::string("scanned") : error_message(scan.error());
  });
  // The rights are given back so that the temporary tree can be removed again.
  std::filesystem::permissions(project_dir() / "src" / "locked", std::filesystem::perms::owner_all);
  EXPECT_EQ(answer, "io error: src/locked could not be read: Permission denied (os error 13)");
}

// A file the candidate may not read is listed as a problem naming it, so the
// preview shows what the upload refuses; the upload stops there naming it
// too, before any request. A starter file among them is listed unread.
TEST_F(Preview, AnUnreadableFileIsAProblemTheUploadStopsAtToo) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    std::string path;
    const char* change;
  };
  const Case cases[] = {
      {"an added file", "src/notes.txt", "added"},
      {"a starter file", "src/app.py", "modified"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    record();
    // Seven bytes in both cases. The size can be shown for a file that cannot be opened, and the
    // starter file counts as modified because its digest cannot be taken.
    write_text(project_dir() / c.path, "locked\n");
    testing_support::readable_for_everyone(temp.path());
    fs::permissions(project_dir() / c.path, fs::perms::none);
    RecordingAppHandle app;
    const auto answer = testing_support::run_unprivileged([&] {
      auto scan = eng_package_preview(state, kTask);
      if (!scan) return error_message(scan.error());
      std::string got;
      for (const auto& file : scan->included) {
        // Keeps just the entry of the locked file; the other files are not what is compared here.
        if (file.path == c.path) got += json::to_json_text(file) + " ";
      }
      for (const auto& problem : scan->problems) got += problem + " | ";
      // The upload runs in the same unprivileged call, so it meets the same unreadable file as the
      // preview.
      auto upload = eng_upload_package(state, app, kTask);
      return got + (upload ? std::string("uploaded") : error_message(upload.error()));
    });
    fs::permissions(project_dir() / c.path, fs::perms::owner_read | fs::perms::owner_write);
    // Takes the first case's file away, so the second case has one problem and not two; nothing
    // happens if it is not there.
    fs::remove(project_dir() / "src" / "notes.txt");
    const std::string problem = c.path +
                                " could not be read: Permission denied (os error 13). Make it readable or move it "
                                "out of the project folder, and check again.";
    // The same sentence is expected twice, once from the preview and once behind "execution error:
    // " from the upload, so the two cannot come to differ.
    EXPECT_EQ(answer, R"({"path":")" + c.path + R"(","bytes":7,"change":")" + c.change + R"("} )" + problem +
                          " | execution error: " + problem);
  }
  EXPECT_TRUE(server.requests().empty());
}

// The two messages send the user to different steps: without a record the starter has to be
// downloaded, with a record but no folder it has to be prepared again. The first call must
// therefore come before record().
TEST_F(Preview, WithoutARecordOrAFolderItNamesWhatIsMissing) {
  const auto none = eng_package_preview(state, kTask);
  ASSERT_FALSE(none);
  EXPECT_EQ(error_message(none.error()), "file not found: the project folder for this task (download the starter first)");
  record();
  std::filesystem::remove_all(project_dir());
  const auto gone = eng_package_preview(state, kTask);
  ASSERT_FALSE(gone);
  EXPECT_EQ(error_message(gone.error()),
            "file not found: the project folder for this task (prepare it again from the setup step)");
  const auto bad = eng_package_preview(state, "not-a-task");
  ASSERT_FALSE(bad);
  EXPECT_EQ(error_message(bad.error()), "file not found: engineering task");
}

// ---- upload

class Upload : public ProjectWorld {
 protected:
  Upload() {
    sign_in.sign_in_as();
    record();
    // Notes each request as the client makes it, whatever its host, so a request that never
    // reaches the fake server is seen as well. The lock allows for calls from other threads.
    state.observe_request = [this](const platform::HttpRequest& request) {
      std::lock_guard hold(observed_lock);
      observed.push_back(request.method + " " + request.url);
    };
  }

  std::string signed_url(std::string_view object = "0b5e1c1e/pkg.zip") const {
    return server.url(std::string(fake::kSubmissionUploadPrefix) + std::string(object) + "?token=t0k");
  }

  // The slot (its id in upper case), the storage's answer and the check.
  void script(const std::string& address, Reply storage, std::string_view status, std::optional<std::string> sha) {
    // The slot's id is answered in upper case while the check's route below uses kUpload as it
    // stands, so an upload that did not bring the id into that form would miss the route.
    server.on("POST", task_path + "/uploads")
        .reply(Reply::json_value(200, fake::upload_slot_json(upper(std::string(kUpload)), address)));
    server.on("PUT", std::string(fake::kSubmissionUploadPrefix) + "*").reply(std::move(storage));
    server.on("POST", task_path + "/uploads/" + std::string(kUpload) + "/finalize")
        .reply(Reply::json_value(200, fake::finalize_json(kUpload, status, std::move(sha))));
  }

  // Gives the phases in the order they were sent, and checks on the way that each event carries
  // the task's id and the phase and no other key.
  std::vector<std::string> phases() {
    std::vector<std::string> out;
    for (const auto& event : app.recorded_events().named("eng-upload-progress")) {
      const auto payload = event.payload();
      EXPECT_EQ(payload.dump(), Json({{"attempt_id", kTask}, {"phase", payload["phase"]}}).dump());
      out.push_back(payload["phase"]);
    }
    return out;
  }

  // Counts by method and not by path, so a PUT to an unexpected place on this server is counted
  // too.
  std::size_t storage_puts() const {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.method == "PUT" ? 1 : 0;
    return n;
  }

  const std::string task_path = "/api/eng/attempts/" + std::string(kTask);
  RecordingAppHandle app;
  std::mutex observed_lock;
  std::vector<std::string> observed;
};

// The whole path of a good upload: pack, ask for a slot, send the archive to the storage, have it
// checked, and keep the result in the record.
TEST_F(Upload, PacksSendsAndRecordsThePackage) {
  server.on("POST", task_path + "/uploads")
      .reply(Reply::json_value(200, fake::upload_slot_json(upper(std::string(kUpload)), signed_url())));
  server.on("PUT", std::string(fake::kSubmissionUploadPrefix) + "*").reply(Reply::json(200, R"({"Key":"k"})"));
  // The check answers with the digest of what the storage received.
  server.on("POST", task_path + "/uploads/" + std::string(kUpload) + "/finalize").handle([this](const auto&) {
    // The digest is taken from the bytes the fake storage got, so a match shows that the archive
    // arrived as it was packed. It is sent in upper case, as the platform may write it differently
    // from the local one.
    const auto stored = server.requests_to("PUT", std::string(fake::kSubmissionUploadPrefix) + "0b5e1c1e/pkg.zip");
    const std::string digest = stored.empty() ? "none" : upper(sha256_hex(stored[0].body));
    return Reply::json_value(200, fake::finalize_json(kUpload, "accepted", digest));
  });

  const auto result = eng_upload_package(state, app, kTaskId);
  ASSERT_TRUE(result) << error_message(result.error());
  EXPECT_EQ(phases(), (std::vector<std::string>{"packaging", "uploading", "validating"}));

  const auto slot = server.requests_to("POST", task_path + "/uploads");
  ASSERT_EQ(slot.size(), 1u);
  // The slot request already carries the archive's size, so the packing has to be finished before
  // it is made.
  EXPECT_EQ(slot[0].body, R"({"byteSize":)" + std::to_string(result->localBytes) + R"(,"fileName":"shop-api.zip"})");

  const auto stored = server.requests_to("PUT", std::string(fake::kSubmissionUploadPrefix) + "0b5e1c1e/pkg.zip");
  ASSERT_EQ(stored.size(), 1u);
  const auto& put = stored[0];
  EXPECT_EQ(put.query, "token=t0k");
  std::vector<std::string> names;
  // The complete list of header names is compared, sorted and in lower case. A header too many
  // fails the test, above all an authorization header that would carry the sign-in to the storage.
  for (const auto& [name, value] : put.headers) names.push_back(ascii_lowered(name));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"accept", "apikey", "content-length", "content-type", "host",
                                             "user-agent", "x-upsert"}));
  EXPECT_EQ(put.header("apikey"), fake::kAnonKey);
  EXPECT_EQ(put.header("x-upsert"), "false");
  EXPECT_EQ(put.header("Content-Type"), "application/zip");
  EXPECT_EQ(put.header("User-Agent"), "varnex-desktop/0.2.1");
  // The reported digest and size belong to the bytes that were sent, not to a second packing of
  // the folder.
  EXPECT_EQ(sha256_hex(put.body), result->localSha256);
  EXPECT_EQ(put.body.size(), result->localBytes);
  // Opens what was sent as an archive with the root folder shop-api and expects as many files in
  // it as the starter has.
  const auto files = task::handin::read_frozen_archive(put.body, "shop-api");
  ASSERT_TRUE(files) << error_message(files.error());
  EXPECT_EQ(files->size(), starter.size());

  const auto check = server.requests_to("POST", task_path + "/uploads/" + std::string(kUpload) + "/finalize");
  ASSERT_EQ(check.size(), 1u);
  EXPECT_EQ(check[0].body, "{}");

  EXPECT_TRUE(result->matchesLocal);  // the platform's digest in upper case
  EXPECT_EQ(result->fileCount, starter.size());
  const std::string reply = json::to_json_text(*result);
  EXPECT_TRUE(reply.starts_with(R"({"upload":{"id":")" + std::string(kUpload) + R"(","status":"accepted")")) << reply;
  EXPECT_NE(reply.find(R"(,"localSha256":")" + result->localSha256 + R"(","localBytes":)"), std::string::npos);

  // The record is read from disk again. It keeps the platform's digest as it was sent, in upper
  // case, next to the local one in lower case.
  const auto kept = stored_record();
  ASSERT_TRUE(kept.lastPackage);
  EXPECT_EQ(kept.lastPackage->sha256, result->localSha256);
  EXPECT_EQ(kept.lastPackage->bytes, result->localBytes);
  EXPECT_EQ(kept.lastPackage->fileCount, starter.size());
  EXPECT_EQ(kept.lastPackage->uploadId, kUpload);
  EXPECT_EQ(kept.lastPackage->uploadStatus, "accepted");
  EXPECT_EQ(kept.lastPackage->serverSha256, upper(result->localSha256));
}

TEST_F(Upload, TheStorageAndTheCheckDecideTogether) {
  struct Case {
    const char* label;
    int storage_status;
    std::string status;
    bool local_sha;  // the check reports the local digest; else null
    std::optional<std::string> error;
    bool matches;
  };
  // A refusal by the storage does not decide alone, since the file may be there already: with 409
  // and an accepted check the upload counts. With 500 and a rejected check the storage's error is
  // reported. A rejection after a good send is a normal result, not an error.
  const Case cases[] = {
      {"storage refused, check accepted", 409, "accepted", true, std::nullopt, true},
      {"stored, check rejected", 200, "rejected", true, std::nullopt, false},
      {"accepted without a digest", 200, "accepted", false, std::nullopt, false},
      {"storage failed, check rejected", 500, "rejected", true,
       "platform error: the upload did not complete (storage answered HTTP 500). Nothing was submitted; try again",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Writes the record anew, so a package kept by the case before cannot be taken for this one's.
    record();
    server.clear_requests();
    server.on("POST", task_path + "/uploads")
        .reply(Reply::json_value(200, fake::upload_slot_json(kUpload, signed_url())));
    server.on("PUT", std::string(fake::kSubmissionUploadPrefix) + "*")
        .reply(Reply::json(c.storage_status, R"({"error":"Duplicate"})"));
    server.on("POST", task_path + "/uploads/" + std::string(kUpload) + "/finalize")
        .handle([this, c](const auto&) {
          const auto stored = server.requests_to("PUT", std::string(fake::kSubmissionUploadPrefix) + "0b5e1c1e/pkg.zip");
          std::optional<std::string> digest;
          // Without local_sha the check answers with no digest, as for a file it accepts but gives
          // no sum for.
          if (c.local_sha && !stored.empty()) digest = sha256_hex(stored[0].body);
          return Reply::json_value(200, fake::finalize_json(kUpload, c.status, digest));
        });
    const auto result = eng_upload_package(state, app, kTask);
    if (c.error) {
      ASSERT_FALSE(result);
      EXPECT_EQ(error_message(result.error()), *c.error);
      // A send that did not complete must leave no trace of a package in the record.
      EXPECT_FALSE(stored_record().lastPackage);
      continue;
    }
    ASSERT_TRUE(result) << error_message(result.error());
    // A match needs both an accepted status and an equal digest. The rejected case has the right
    // digest and the case without one is accepted, and both give false.
    EXPECT_EQ(result->matchesLocal, c.matches);
    EXPECT_EQ(result->upload.status, c.status);
    const auto kept = stored_record().lastPackage;
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->serverSha256.has_value(), c.local_sha);
    // A rejected package is still kept in the record, and its reason is passed on to the caller.
    if (c.status != "accepted") {
      EXPECT_EQ(result->upload.rejection_code, "bad_archive");
    }
  }
}

TEST_F(Upload, UnreachableStorageNamesNoAddress) {
  // The storage has its own server, stopped before the upload; the sign-in
  // is renewed (and the configuration read) while it still answers.
  fake::FakePlatform platform_side;
  // The platform's calls go to the second server from here on, so the storage can be stopped
  // without taking the slot and the check with it.
  fake::ScopedEnv env("VARNEX_PLATFORM_URL", platform_side.base_url());
  server.on("GET", "/api/eng/attempts").reply(Reply::json(200, "{}"));
  platform_side.on("GET", "/api/eng/attempts").reply(Reply::json(200, "{}"));
  ASSERT_TRUE(eng_list_tasks(state));
  ASSERT_TRUE(config::load_desktop_config(sign_in.desktop_config()));
  // Built while the server still runs; the address stays in the slot's answer after the stop.
  const std::string dead = signed_url();
  server.stop();
  platform_side.on("POST", task_path + "/uploads").reply(Reply::json_value(200, fake::upload_slot_json(kUpload, dead)));
  platform_side.on("POST", task_path + "/uploads/" + std::string(kUpload) + "/finalize")
      .reply(Reply::json_value(200, fake::finalize_json(kUpload, "pending", std::nullopt)));

  const auto result = eng_upload_package(state, app, kTask);
  ASSERT_FALSE(result);
  const std::string text = error_message(result.error());
  // The start and the end of the message are pinned, the cause between them is not, as it comes
  // from the failed connection.
  EXPECT_TRUE(text.starts_with("platform error: the upload did not complete (")) << text;
  EXPECT_TRUE(text.ends_with("). Nothing was submitted; try again")) << text;
  // The host, the port, the token and the storage path are each searched for, so no piece of the
  // signed address may slip into the message.
  for (const std::string& part : std::vector<std::string>{"127.0.0.1", std::to_string(server.port()), "t0k", "storage/v1"}) {
    EXPECT_EQ(text.find(part), std::string::npos) << part << " in " << text;
  }
  // The check is asked even after a failed send, since the storage's failure alone does not settle
  // whether the file arrived.
  EXPECT_EQ(phases(), (std::vector<std::string>{"packaging", "uploading", "validating"}));
}

TEST_F(Upload, OnlyThisDeploymentsStorageGetsThePackage) {
  const std::string prefix(fake::kSubmissionUploadPrefix);
  const std::string port = std::to_string(server.port());
  struct Case {
    std::string signed_url;
    bool sent;
    std::string target{};  // where the PUT went
  };
  // In the third row the segment %2e%2e counts as ".." and takes the "a" before it away, leaving
  // prefix + b%2E.zip. The %2E inside a file name is no dot segment and stays as written. The
  // refused rows each change one part: host, scheme, port, path, user name or token.
  const Case cases[] = {
      {signed_url(), true, prefix + "0b5e1c1e/pkg.zip?token=t0k"},
      {"http://127.0.0.1:" + port + prefix + "?token=t", true, prefix + "?token=t"},  // exactly the prefix
      // The address sent is the one checked, its dot segments resolved.
      {"http://127.0.0.1:" + port + prefix + "a/%2e%2e/b%2E.zip?token=t", true, prefix + "b%2E.zip?token=t"},
      {"http://localhost:" + port + prefix + "a.zip?token=t", false},          // another host
      {"https://127.0.0.1:" + port + prefix + "a.zip?token=t", false},         // another scheme
      {"http://127.0.0.1:" + std::to_string(server.port() + 1) + prefix + "a.zip?token=t", false},
      {"http://10.0.0.1:" + port + prefix + "a.zip?token=t", false},
      {"http://127.0.0.1:" + port + prefix + "%2e%2e/other/a.zip?token=t", false},
      {"http://u@127.0.0.1:" + port + prefix + "a.zip?token=t", false},
      {"http://127.0.0.1:" + port + "\\@10.0.0.1" + prefix + "a.zip?token=t", false},
      {"http://127.0.0.1:" + port + prefix + "a.zip?token=", false},
      {"http://127.0.0.1:" + port + prefix + "a.zip#token=t", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signed_url);
    // The record, the server's requests and the observed list are all reset, because the counts
    // below are for this case alone.
    record();
    server.clear_requests();
    {
      std::lock_guard hold(observed_lock);
      observed.clear();
    }
    script(c.signed_url, Reply::json(200, "{}"), "accepted", std::nullopt);
    const auto result = eng_upload_package(state, app, kTask);
    std::size_t sent = 0;
    {
      std::lock_guard hold(observed_lock);
      // The fake server cannot see a PUT that went to another host or port; the client's own list
      // can. That is why both counts are compared.
      for (const auto& line : observed) sent += line.starts_with("PUT ") ? 1 : 0;
    }
    EXPECT_EQ(storage_puts(), c.sent ? 1u : 0u);
    EXPECT_EQ(sent, c.sent ? 1u : 0u);
    if (c.sent) {
      // The check answers without a digest here, and the upload still succeeds; a missing digest
      // only keeps it from being a match.
      EXPECT_TRUE(result) << error_message(result.error());
      for (const auto& r : server.requests()) {
        if (r.method == "PUT") {
          EXPECT_EQ(r.target, c.target);
        }
      }
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(error_message(result.error()),
                "assignment integrity check failed: the upload address from the platform is not this deployment's "
                "file storage; nothing was sent");
      // After a refused address the run ends: the check is not asked for a file that was not sent.
      EXPECT_TRUE(server.requests_to("POST", task_path + "/uploads/" + std::string(kUpload) + "/finalize").empty());
    }
  }
}

// The two files are written in one order and reported in the other, "also.bin" first, as the scan
// sorts them. The problems are joined by a space into one error.
TEST_F(Upload, ProblemsStopThePackagingBeforeAnyRequest) {
  write_text(project_dir() / "huge.bin", std::string(1'048'577, 'h'));
  write_text(project_dir() / "also.bin", std::string(1'048'577, 'a'));
  const auto result = eng_upload_package(state, app, kTask);
  ASSERT_FALSE(result);
  EXPECT_EQ(error_message(result.error()),
            "execution error: also.bin is larger than 1 MB. Remove large data or generated files. "
            "huge.bin is larger than 1 MB. Remove large data or generated files.");
  // The run stops in its first phase, so not even a slot is taken for a package that cannot be
  // sent.
  EXPECT_EQ(phases(), (std::vector<std::string>{"packaging"}));
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Upload, SignedOutItFailsAtTheSlotAndChangesNothing) {
  fake::FakeSignIn signed_out(server);  // a fresh sign-in state with nothing stored
  EngState signed_out_state(dirs, signed_out.context());
  const std::string before = read_text(state_file("json"));
  const auto result = eng_upload_package(signed_out_state, app, kTask);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ErrorKind::Auth);
  // Packing needs no sign-in, so the run gets as far as "uploading", where the slot request is the
  // first step that does.
  EXPECT_EQ(phases(), (std::vector<std::string>{"packaging", "uploading"}));
  EXPECT_EQ(read_text(state_file("json")), before);
}

TEST_F(Upload, AReceiptWrittenDuringTheUploadStays) {
  script(signed_url(), Reply::json(200, "{}"), "accepted", std::nullopt);
  server.on("POST", task_path + "/uploads/" + std::string(kUpload) + "/finalize").handle([this](const auto&) {
    // Writes a receipt into the file while the upload is under way. The upload must then add its
    // package to the record as it is now; writing back the copy it read at the start would lose
    // the receipt.
    record({}, fake::eng_receipt_json(kTask));  // another command's write meanwhile
    return Reply::json_value(200, fake::finalize_json(kUpload, "accepted", std::nullopt));
  });
  const auto result = eng_upload_package(state, app, kTask);
  ASSERT_TRUE(result) << error_message(result.error());
  const auto kept = stored_record();
  ASSERT_TRUE(kept.receipt);
  EXPECT_EQ(kept.receipt->submissionId, "sub-1");
  ASSERT_TRUE(kept.lastPackage);
  EXPECT_EQ(kept.lastPackage->uploadId, kUpload);
}

TEST_F(Upload, ASlotIdThatIsNoUuidEndsTheRunBeforeTheStorage) {
  script(signed_url(), Reply::json(200, "{}"), "accepted", std::nullopt);
  // Replaces the slot answer set by script() with one whose id is not a UUID. The id becomes part
  // of the check's path, so it is tested before anything is sent.
  server.on("POST", task_path + "/uploads").reply(Reply::json_value(200, fake::upload_slot_json("u-1", signed_url())));
  const auto result = eng_upload_package(state, app, kTask);
  ASSERT_FALSE(result);
  // The text is the same as for a task id of the wrong form.
  EXPECT_EQ(error_message(result.error()), "file not found: engineering task");
  EXPECT_EQ(storage_puts(), 0u);
}

// ---- the address rule alone, for the forms the loopback cannot serve

TEST(StorageAddress, TheRuleAndTheAddressSent) {
  const std::string prefix = "/storage/v1/object/upload/sign/eng-submissions/";
  struct Case {
    std::string signed_url;
    std::string base;
    std::optional<std::string> sent;  // none: refused
  };
  // Host and port are compared after parsing: GOOD.example:443 equals good.example under https,
  // and the default port is dropped from the result. Plain http passes for localhost but not for
  // good.example, even when the base is http too. Readers of addresses disagree on whether a
  // backslash ends the host, so good\@evil.example is refused against either name.
  const Case cases[] = {
      {"https://good.example" + prefix + "a.zip?token=t", "https://good.example", "https://good.example" + prefix + "a.zip?token=t"},
      {"https://good.example:443" + prefix + "a.zip?token=t", "https://good.example", "https://good.example" + prefix + "a.zip?token=t"},
      {"https://good.example" + prefix + "a.zip?token=t", "https://GOOD.example:443", "https://good.example" + prefix + "a.zip?token=t"},
      {"https://good.example" + prefix + "?x=1&token=t", "https://good.example", "https://good.example" + prefix + "?x=1&token=t"},
      {"http://localhost:54321" + prefix + "a.zip?token=t", "http://localhost:54321", "http://localhost:54321" + prefix + "a.zip?token=t"},
      {"https://evil.example" + prefix + "a.zip?token=t", "https://good.example", std::nullopt},
      {"http://good.example" + prefix + "a.zip?token=t", "http://good.example", std::nullopt},
      {"https://good.example:8443" + prefix + "a.zip?token=t", "https://good.example", std::nullopt},
      {"https://good\\@evil.example" + prefix + "a.zip?token=t", "https://good", std::nullopt},
      {"https://good\\@evil.example" + prefix + "a.zip?token=t", "https://evil.example", std::nullopt},
      {"https://u@good.example" + prefix + "a.zip?token=t", "https://good.example", std::nullopt},
      {"https://u:p@good.example" + prefix + "a.zip?token=t", "https://good.example", std::nullopt},
      {"https://good.example/storage/v1/object/upload/sign/eng-submissions", "https://good.example", std::nullopt},
      {"https://good.example" + prefix + "a.zip", "https://good.example", std::nullopt},
      {"https://good.example" + prefix + "a.zip?tok=t", "https://good.example", std::nullopt},
      {"not an address", "https://good.example", std::nullopt},
      {"https://good.example" + prefix + "a.zip?token=t", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signed_url + " against " + c.base);
    EXPECT_EQ(storage_put_address(c.signed_url, c.base), c.sent);
  }
  // The rule alone accepts a user name (the sending step refuses it).
  EXPECT_TRUE(is_deployment_storage_url("https://u@good.example" + prefix + "a?token=t", "https://good.example"));
}

}  // namespace
}  // namespace varnex::task::standard::testing
