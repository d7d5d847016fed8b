// Settling a conflict: the choice, the website copy installed with a dated
// backup, the local files sent again, and what each failing step leaves.
#include <ctime>

#include "authored_fixture.hpp"
#include "support/outside_folder.hpp"
#include "support/umask.hpp"

namespace varnex::task::authored::testing {
namespace {

using fake::Reply;
using Json = nlohmann::json;
namespace fs = std::filesystem;

// Differs from the local files in app.py, which holds print(1) there, and has an empty file in a
// subfolder, so an install has to create lib as well.
const fake::FileList kWebsite = {{"README.md", "# Shop\n"}, {"app.py", "print(2)\n"}, {"lib/util.py", ""}};

// 2026-12-15 08:00:00 UTC.
const auto kEightUtc = std::chrono::system_clock::time_point(std::chrono::seconds(1797321600));

// Starts each test with an open conflict: files accepted at revision 5, the website at 6. The
// members are public because a TEST_F body belongs to a derived class and could not reach
// protected ones through the Resolve& that the table lambdas take.
class Resolve : public AuthoredWorld {
 public:
  Resolve() {
    sign_in.sign_in_as();
    sign_in.clock().set(kEightUtc);  // the label's time
    reset();
  }

  // The table tests call this for each row. It drops the project, backups and leftover copies in
  // the task folder, then writes the record, the project and the conflict anew, so a row does not
  // build on the folders of the one before.
  void reset() {
    fs::remove_all(task_dir());
    write_record(kStarter);
    write_project(kLocal);
    write_outbox(in_conflict());
    server.clear_requests();
  }
  static AuthoredOutbox in_conflict() {
    AuthoredOutbox outbox;
    // These answers have nothing to do with the files: both choices must leave them in the outbox.
    outbox.handoff = {{"risks", "none"}};
    outbox.accepted = AcceptedFiles{
        .revision = 5, .filesSha256 = std::nullopt, .localFingerprint = fingerprint(kStarter), .acceptedAt = "t"};
    outbox.conflict = FilesConflict{.serverRevision = 6, .detectedAt = "d"};
    return outbox;
  }
  // The default revision 9 matches neither the 5 nor the 6 of in_conflict, so a check on the
  // stored revision shows where it came from. Passing nullopt leaves the member out of the view.
  void serve_website(std::optional<Json> revision = 9, std::optional<std::string> sha = "w9",
                     const fake::FileList& files = kWebsite) {
    fake::AuthoredViewParts parts;
    parts.starter = kStarter;
    parts.workspace_files = files;
    parts.revision = std::move(revision);
    parts.files_sha256 = std::move(sha);
    server.on("GET", authored_path()).reply(Reply::json_value(200, fake::authored_view_envelope_json(kTask, parts)));
  }
  fs::path backup(std::string_view label) const {
    return task_dir() / ("project-before-website-copy-" + std::string(label));
  }
  std::size_t puts() const { return server.requests_to("PUT", authored_path("/files")).size(); }
};

// The choice is not even checked for a known name here: merge and the empty string pass like the
// real ones. The accepted fingerprint equals that of the local files, so the sync has nothing to
// upload, and no view is loaded.
TEST_F(Resolve, WithoutAConflictEveryChoiceIsASync) {
  AuthoredOutbox settled;
  settled.accepted = AcceptedFiles{
      .revision = 5, .filesSha256 = std::nullopt, .localFingerprint = fingerprint(kLocal), .acceptedAt = "t"};
  for (const char* choice : {"use_website", "keep_local", "Use_website", "merge", ""}) {
    SCOPED_TRACE(choice);
    write_outbox(settled);
    auto result = eng_authored_resolve_files(state, kTaskId, choice);
    ASSERT_TRUE(result) << error_message(result.error());
    EXPECT_EQ(result->state, AuthoredFilesStatus::accepted);
    EXPECT_FALSE(result->backupDir);
  }
  EXPECT_TRUE(server.requests_to("GET", authored_path()).empty());
  EXPECT_EQ(puts(), 0u);
}

// With a conflict open the name has to match exactly, unlike in the test before.
TEST_F(Resolve, AnUnknownChoiceChangesNothing) {
  const std::string before = read_text(outbox_file());
  for (const char* choice : {"Use_website", "keep-local", " use_website"}) {
    EXPECT_EQ(eng_authored_resolve_files(state, kTask, choice).error(), AppError::execution("unknown choice"));
  }
  EXPECT_EQ(read_text(outbox_file()), before);
  EXPECT_TRUE(server.requests().empty() || server.requests_to("GET", authored_path()).empty());
}

TEST_F(Resolve, KeepLocalSendsTheLocalFilesOnTheWebsitesRevision) {
  // The first upload fails and the second is accepted, so the outbox can be checked between the
  // two.
  server.on("PUT", authored_path("/files"))
      .reply(Reply::json(500, R"({"error":"busy"})"))
      .then(Reply::json(200, R"({"revision":7,"filesSha256":"h7"})"));
  auto interrupted = eng_authored_resolve_files(state, kTask, "keep_local");
  ASSERT_TRUE(interrupted) << error_message(interrupted.error());
  // A 500 on the upload is a state in a successful result, not an error.
  EXPECT_EQ(interrupted->state, AuthoredFilesStatus::interrupted);
  // The next sync uploads again on the same base.
  auto kept = outbox();
  EXPECT_FALSE(kept.conflict);
  ASSERT_TRUE(kept.accepted);
  // Choosing keep_local moves the base from 5 to the conflict's 6 and clears the conflict, even
  // though the upload has not yet succeeded.
  EXPECT_EQ(kept.accepted->revision, 6u);
  EXPECT_EQ(kept.accepted->localFingerprint, "");
  EXPECT_EQ(kept.handoff, in_conflict().handoff);

  auto accepted = sync_authored_files(state, kTask);
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->state, AuthoredFilesStatus::accepted);
  const auto sent = server.requests_to("PUT", authored_path("/files"));
  ASSERT_EQ(sent.size(), 2u);
  for (const auto& put : sent) EXPECT_EQ(put.json()["baseRevision"], 6);
  // The stored fingerprint becomes that of the local files once the platform has accepted them.
  EXPECT_EQ(outbox().accepted->localFingerprint, fingerprint(kLocal));
}

TEST_F(Resolve, UseWebsiteInstallsTheCopyBesideADatedBackup) {
  // Local time is two hours ahead of UTC; the label is UTC.
  fake::ScopedEnv zone("TZ", "UTC-2");
  ::tzset();
  const std::time_t at = std::chrono::system_clock::to_time_t(sign_in.clock().now());
  std::tm local{};
  ::localtime_r(&at, &local);
  // Shows that the zone took effect: 08:00 UTC reads as 10 here, so a label made from local time
  // would end in 100000 and fail below. POSIX reverses the sign in TZ, hence UTC-2 for two hours
  // ahead.
  ASSERT_EQ(local.tm_hour, 10);

  serve_website();
  // Stands for a copy left by an install that did not finish. Were it not cleared first, stale.txt
  // would move into the project along with the new copy.
  write_text(task_dir() / ".project.website" / "stale.txt", "old");
  // Under this umask a folder made with the usual 0777 would get 0755, so the 0700 checked below
  // has to come from the code that makes the folder.
  const testing_support::Umask usual(022);
  auto result = eng_authored_resolve_files(state, kTask, "use_website");
  ::tzset();
  ASSERT_TRUE(result) << error_message(result.error());
  EXPECT_EQ(result->state, AuthoredFilesStatus::accepted);
  EXPECT_FALSE(result->serverRevision);
  EXPECT_EQ(result->backupDir, backup("20261215-080000").string());
  EXPECT_EQ(read_text(backup("20261215-080000") / "app.py"), "print(1)\n");
  EXPECT_EQ(read_text(project_dir() / "app.py"), "print(2)\n");
  EXPECT_TRUE(fs::exists(project_dir() / "lib" / "util.py"));
  EXPECT_EQ(testing_support::mode_of(project_dir()), 0700u);  // the folders it made are the user's own
  EXPECT_EQ(testing_support::mode_of(project_dir() / "lib"), 0700u);
  EXPECT_FALSE(fs::exists(project_dir() / "stale.txt"));
  EXPECT_FALSE(fs::exists(task_dir() / ".project.website"));
  const auto after = outbox();
  EXPECT_FALSE(after.conflict);
  ASSERT_TRUE(after.accepted);
  // The time is taken from the result itself, so this compares the revision, digest and
  // fingerprint and leaves acceptedAt open.
  EXPECT_EQ(*after.accepted, (AcceptedFiles{.revision = 9,
                                            .filesSha256 = "w9",
                                            .localFingerprint = fingerprint(kWebsite),
                                            .acceptedAt = after.accepted->acceptedAt}));
  EXPECT_EQ(result->accepted, after.accepted);
  EXPECT_EQ(after.handoff, in_conflict().handoff);
  EXPECT_EQ(eng_authored_files_status(state, kTask)->state, AuthoredFilesStatus::accepted);

  // A second run a second later keeps both backups.
  write_outbox(in_conflict());
  // The label goes down to seconds, so one second gives the second backup a name of its own,
  // ending in 080001.
  sign_in.clock().advance(std::chrono::seconds(1));
  serve_website(std::nullopt, std::nullopt);
  auto again = eng_authored_resolve_files(state, kTask, "use_website");
  ASSERT_TRUE(again) << error_message(again.error());
  EXPECT_TRUE(fs::is_directory(backup("20261215-080000")));
  EXPECT_TRUE(fs::is_directory(backup("20261215-080001")));
  // Without a revision or digest in the view: the conflict's revision, no digest.
  EXPECT_EQ(outbox().accepted->revision, 6u);
  EXPECT_FALSE(outbox().accepted->filesSha256);
  EXPECT_EQ(puts(), 0u);
}

TEST_F(Resolve, ALeftoverCopyThatIsALinkIsRemovedAsALink) {
  // The leftover copy will be a link to this folder. Deleting through the link would remove
  // keep.txt, and writing through it would put app.py here.
  write_text(temp / "outside" / "keep.txt", "other");
  fs::create_directory_symlink(temp / "outside", task_dir() / ".project.website");
  serve_website();
  auto result = eng_authored_resolve_files(state, kTask, "use_website");
  ASSERT_TRUE(result) << error_message(result.error());
  EXPECT_EQ(read_text(temp / "outside" / "keep.txt"), "other");
  EXPECT_FALSE(fs::exists(temp / "outside" / "app.py"));
  EXPECT_EQ(read_text(project_dir() / "app.py"), "print(2)\n");
}

TEST_F(Resolve, ARefusedWebsiteCopyTouchesNoFolder) {
  const struct {
    const char* name;
    std::function<void(Resolve&)> serve;
    AppError error;
  // clang-format off
  } cases[] = {
      {"unsafe path", [](Resolve& w) {
         w.serve_website(9, "w", {{"../escape", ""}});
       }, AppError::integrity("the starter contains an unsafe path")},
      {"empty copy", [](Resolve& w) { w.serve_website(9, "w", {}); },
       AppError::integrity("the starter has an unexpected number of files")},
      {"no copy", [](Resolve& w) {
         auto view = fake::authored_view_envelope_json(kTask);
         view["view"]["workspace"].erase("files");
         w.server.on("GET", w.authored_path()).reply(Reply::json_value(200, view));
       }, AppError::platform("load work sample: the website copy is not available")},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    c.serve(*this);
    const std::string before = read_text(outbox_file());
    EXPECT_EQ(eng_authored_resolve_files(state, kTask, "use_website").error(), c.error);
    EXPECT_EQ(read_text(project_dir() / "app.py"), "print(1)\n");
    // The one entry is the project folder: neither a temporary copy nor a backup was made.
    EXPECT_EQ(std::distance(fs::directory_iterator(task_dir()), fs::directory_iterator()), 1);
    EXPECT_EQ(read_text(outbox_file()), before);
  }
}

// The task folder or a folder of the copy swapped for a link to an outside
// folder at a chosen step: nothing outside is written, removed or created,
// and the conflict stays where the install did not finish.
TEST_F(Resolve, AFolderSwappedForALinkLeadsNothingOutside) {
  const fs::path outside = temp / "outside";
  const fs::path aside = temp / "aside";
  const std::string not_a_folder = "io error: Not a directory (os error 20)";
  // Each row gives a name, the step at which the swap happens, the folder swapped (empty for the
  // task folder), the expected error and where util.py ends up below temp. In the second row the
  // task folder is moved to aside after it was opened, and the install finishes there, in
  // aside/project/lib.
  const testing_support::SwapCase cases[] = {
      {"the task folder, before it is opened", "", "", not_a_folder, ""},
      {"the task folder, once it is open", ".project.website/lib", "", "", "aside/project/lib"},
      {"a folder of the copy, before it is made", ".project.website/lib", ".project.website/lib", not_a_folder, ""},
      {"a folder of the copy, once it is open", ".project.website/lib/util.py", ".project.website/lib", "",
       "aside"},
      {"the project folder, once moved aside", "project", "project", not_a_folder,
       "docs/Varnex/engineering-0b5e1c1e/.project.website/lib"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The task folder may still be a link to outside from the row before. The remove_all in reset
    // deletes a link without following it.
    reset();
    fs::remove_all(aside);
    fs::remove_all(outside);
    serve_website();
    // These sit where a write through a swapped link would land. With the task folder swapped, for
    // example, its project/app.py would resolve to outside/project/app.py, and the snapshot would
    // show the change.
    for (const char* path : {"app.py", "lib/util.py", "util.py", "project/app.py", ".project.website/app.py"}) {
      write_text(outside / path, "outside");
    }
    const auto before = testing_support::snapshot_tree(outside);
    const std::string outbox_before = read_text(outbox_file());
    const fs::path place = c.swapped.empty() ? task_dir() : task_dir() / c.swapped;
    state.before_step = testing_support::swap_at_step(c.at, place, aside, outside);
    auto result = eng_authored_resolve_files(state, kTask, "use_website");
    state.before_step = {};
    // Success reads as the empty string, so rows that finish and rows that fail share one
    // comparison.
    EXPECT_EQ(result ? "" : error_message(result.error()), c.error);
    // The conflict stays until the install has finished.
    if (!c.error.empty()) {
      EXPECT_EQ(read_text(outbox_file()), outbox_before);
    }
    EXPECT_EQ(testing_support::snapshot_tree(outside), before);
    if (!c.landed.empty()) {
      EXPECT_TRUE(fs::exists(temp / c.landed / "util.py")) << c.landed;
    }
  }
}

// The rows follow the order of the install: clear the leftover, write the copy, move the project
// aside, move the copy into place, write the outbox. A failure does not undo the steps before it,
// so when the second rename fails there is no project folder, but the backup and the full copy are
// both there.
TEST_F(Resolve, AFailingStepLeavesTheStateOfItsRow) {
  enum class Has { old, website, none };
  const struct {
    const char* name;
    std::optional<FolderStep> step;  // none: the outbox write fails
    Has project;
    // Judged by lib/util.py, which the stale leftover does not have, so a leftover alone counts as
    // not complete.
    bool temporary_complete;
    bool backup;
  // clang-format off
  } rows[] = {
      {"removing the leftover", FolderStep::remove_leftover, Has::old, false, false},
      {"writing the copy", FolderStep::write_files, Has::old, false, false},
      {"the first rename", FolderStep::move_aside, Has::old, true, false},
      {"the second rename", FolderStep::move_into_place, Has::none, true, true},
      {"the outbox write", std::nullopt, Has::website, false, true},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    reset();
    serve_website();
    write_text(task_dir() / ".project.website" / "stale.txt", "old");
    const std::string before = read_text(outbox_file());
    // The hook runs before a step, so the step that fails has not happened while those ahead of it
    // have.
    state.before_folder_step = [&](FolderStep at) -> Result<void> {
      if (row.step && at == *row.step) return fail(AppError::io("injected"));
      return {};
    };
    // The atomic writer's lock cannot be taken where a folder with something
    // in it stands (an empty one it clears).
    if (!row.step) write_text(state_file("outbox.json.lock") / "kept", "x");
    auto result = eng_authored_resolve_files(state, kTask, "use_website");
    ASSERT_FALSE(result);
    if (row.step) {
      EXPECT_EQ(result.error(), AppError::io("injected"));
    }
    EXPECT_EQ(read_text(outbox_file()), before);  // the conflict is kept
    switch (row.project) {
      case Has::old:
        EXPECT_EQ(read_text(project_dir() / "app.py"), "print(1)\n");
        break;
      case Has::website:
        EXPECT_EQ(read_text(project_dir() / "app.py"), "print(2)\n");
        break;
      case Has::none:
        EXPECT_FALSE(fs::exists(project_dir()));
        break;
    }
    EXPECT_EQ(fs::exists(task_dir() / ".project.website" / "lib" / "util.py"), row.temporary_complete);
    EXPECT_EQ(fs::exists(backup("20261215-080000")), row.backup);
    if (row.backup) {
      EXPECT_EQ(read_text(backup("20261215-080000") / "app.py"), "print(1)\n");
    }
    state.before_folder_step = {};
    fs::remove_all(state_file("outbox.json.lock"));
    fs::remove_all(backup("20261215-080000"));
    // The conflict stays, so the candidate can choose again.
    auto status = eng_authored_files_status(state, kTask);
    ASSERT_TRUE(status);
    // This holds even for the row that leaves no project folder.
    EXPECT_EQ(status->state, AuthoredFilesStatus::conflict);
  }
}

}  // namespace
}  // namespace varnex::task::authored::testing
