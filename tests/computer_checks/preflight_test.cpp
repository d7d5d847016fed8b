/*
 * Tests what a task's preflight reports about this computer, first one check at a time and then
 * all together. The plain tests call the disk and folder checks directly and hand in callbacks
 * that choose the reading or the error. The fixture then runs the whole preflight against
 * temporary folders, a local platform server and a fake node script, so its results follow from
 * values the test sets. Order matters there: the folder check creates the root that the disk check
 * then measures.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "computer_checks/computer_checks.hpp"
#include "fake_platform/auth_routes.hpp"
#include "fake_platform/eng_routes.hpp"
#include "fake_platform/run_routes.hpp"
#include "session/fixture.hpp"
#include "support/outside_folder.hpp"
#include "support/temp_dir.hpp"
#include "task/folders/eng_dirs.hpp"
#include "files/fresh_file.hpp"

namespace varnex::computer_checks {
namespace {

using namespace std::chrono_literals;
using records::CheckStatus;
using testing_support::put;

// The project folder built in the fixture repeats the first eight characters of this id, 0b5e1c1e,
// so a different id needs a matching folder name there.
constexpr std::string_view kTask = "0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a10";

// Status is decided on the raw byte count, not on the rounded text, so the cases sit on both sides
// of each limit. 524287999 bytes is one short of 500 MiB: it fails although it is shown as 500 MB.
// 2147483647 is one short of 2 GiB: it is shown as 2.0 GB and still warns.
TEST(FreeDisk, StatusSizeTextAndFix) {
  struct Case {
    std::uint64_t bytes;
    CheckStatus status;
    const char* size;
    bool fix;
  };
  // The unit also changes by byte count: 1073741823 is one byte below 1 GiB and stays in megabytes
  // as 1024 MB, while 1073741824 becomes 1.0 GB. Zero bytes is an ordinary failing value, not an
  // unreadable drive.
  const Case cases[] = {
      {524287999, CheckStatus::fail, "500 MB", true},    {524288000, CheckStatus::warn, "500 MB", true},
      {1073741823, CheckStatus::warn, "1024 MB", true},  {1073741824, CheckStatus::warn, "1.0 GB", true},
      {1610612736, CheckStatus::warn, "1.5 GB", true},   {2147483647, CheckStatus::warn, "2.0 GB", true},
      {2147483648, CheckStatus::pass, "2.0 GB", false},  {10737418240, CheckStatus::pass, "10.0 GB", false},
      {0, CheckStatus::fail, "0 MB", true},              {1572864, CheckStatus::fail, "2 MB", true},  // 1.5 MiB: even
      {2621440, CheckStatus::fail, "2 MB", true},                                                   // 2.5 MiB: even
  };
  const std::filesystem::path folder = "/data/Varnex";
  for (const auto& c : cases) {
    const auto check = check_free_disk(folder, [&](const std::filesystem::path&) -> Result<std::uint64_t> { return c.bytes; });
    EXPECT_EQ(check.id, "disk");
    EXPECT_EQ(check.label, "Free disk space");
    EXPECT_EQ(check.status, c.status) << c.bytes;
    EXPECT_EQ(check.detail, std::string(c.size) + " free on the drive that holds /data/Varnex") << c.bytes;
    if (c.fix) {
      EXPECT_EQ(check.fix, "Free up space on that drive: at least 2.0 GB for the project and anything you install for "
                           "it. Emptying the trash or Downloads folder usually helps.");
    } else {
      EXPECT_EQ(check.fix, std::nullopt) << c.bytes;
    }
  }
}

// Free space cannot be asked of a path that does not exist, so the check climbs from the missing
// folder through its parents. With not/yet/there absent, the callback receives the temporary
// folder itself, while the detail keeps the path the caller gave.
TEST(FreeDisk, TheNearestExistingFolderIsMeasuredAndTheGivenOneNamed) {
  testing_support::TempDir temp;
  const auto missing = temp / "not" / "yet" / "there";
  std::filesystem::path measured;
  const auto check = check_free_disk(missing, [&](const std::filesystem::path& p) -> Result<std::uint64_t> {
    measured = p;
    return statvfs_available_bytes(p);
  });
  EXPECT_EQ(measured, temp.path());
  EXPECT_NE(check.detail.find(" free on the drive that holds " + missing.string()), std::string::npos) << check.detail;

  const auto unreadable = check_free_disk(temp.path(), [](const std::filesystem::path&) -> Result<std::uint64_t> {
    return fail(AppError::io("no"));
  });
  EXPECT_EQ(unreadable.status, CheckStatus::warn);
  EXPECT_EQ(unreadable.detail, "This app could not read the free space on that drive.");
  EXPECT_EQ(unreadable.fix, "Make sure the drive has at least 2 GB free.");
}

TEST(FolderWrite, TheRootThenTheProjectAndTheTestFileIsAlwaysGone) {
  testing_support::TempDir temp;
  const auto root = temp / "Varnex";
  const auto project = root / "engineering-0b5e1c1e" / "shop-api";
  const auto ok = check_folder_write(root, project);
  EXPECT_EQ(ok.status, CheckStatus::pass);
  EXPECT_EQ(ok.detail, "Varnex can create and change files in " + root.string());
  EXPECT_EQ(ok.fix, std::nullopt);
  EXPECT_TRUE(std::filesystem::is_directory(project));  // created on the way, and kept
  for (const auto& dir : {root, project}) {
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      EXPECT_FALSE(entry.path().filename().string().starts_with(".varnex-write-check-")) << entry.path();
    }
  }

  // A file in the way of the project folder: the root passed, the project fails.
  put(temp / "blocked", "file");
  // A directory cannot be made below a regular file, so this fails at the project step whoever
  // runs the test, and the detail names the project path rather than the root.
  const auto blocked = check_folder_write(root, temp / "blocked" / "sub");
  EXPECT_EQ(blocked.status, CheckStatus::fail);
  EXPECT_TRUE(blocked.detail.starts_with("Varnex cannot write to " + (temp / "blocked" / "sub").string() + ": "))
      << blocked.detail;
  EXPECT_EQ(blocked.fix, "Make sure the drive is connected and has space, and that the folder is not read-only. If "
                         "Documents is synced by a cloud service, check that it is running.");
}

// The test file is written, read back and removed below the one descriptor
// of the folder checked: the folder swapped for a link once the file is
// written leads neither the read nor the removal to the outside folder.
TEST(FolderWrite, AFolderSwappedForALinkAfterTheWriteIsNotWhereTheFileIsReadOrRemoved) {
  testing_support::TempDir temp;
  const auto checked = temp / "Varnex";
  const auto aside = temp / "Varnex-aside";
  const auto outside = temp / "outside";
  std::filesystem::create_directories(checked);
  put(outside / "keep.txt", "outside");
  const auto before = testing_support::snapshot_tree(outside);
  // The hook runs between the write and the read-back. It moves the folder aside and puts a link
  // to the outside folder under its name, so from here on a lookup by path would land outside.
  const WrittenFileHook swap = [&](int, const char*) { testing_support::swap_for_link(checked, aside, outside); };
  const auto failure = write_check_file_stepped(checked, &swap);
  EXPECT_FALSE(failure) << failure->text;
  EXPECT_EQ(testing_support::snapshot_tree(outside), before);
  // The moved folder being empty shows that the removal followed the open descriptor to where the
  // file really is; a removal by path would have left it here.
  EXPECT_TRUE(std::filesystem::is_empty(aside));
}

TEST(FolderWrite, TheFixFollowsTheKindOfFailure) {
  std::vector<std::filesystem::path> tried;
  // Builds a probe that records each path and fails with the given error. err is captured by value
  // because the returned lambda outlives this call, and tried by reference so that the test sees
  // the paths.
  auto refusing = [&](int err) {
    return [&tried, err](const std::filesystem::path& p) -> std::optional<WriteFailure> {
      tried.push_back(p);
      return write_failure_from_errno(err);
    };
  };
  for (const int err : {EACCES, EPERM}) {
    tried.clear();
    const auto denied = check_folder_write("/r", std::filesystem::path("/r/p"), refusing(err));
    EXPECT_EQ(tried, std::vector<std::filesystem::path>{"/r"});  // the first failure ends it
    EXPECT_EQ(denied.status, CheckStatus::fail);
    EXPECT_EQ(denied.detail, "Varnex cannot write to /r: " + io_error_from_errno(err).text());
    ASSERT_TRUE(denied.fix);
    EXPECT_TRUE(denied.fix->starts_with("Linux is blocking Varnex from writing to this folder.")) << *denied.fix;
  }
  const auto other = check_folder_write("/r", std::nullopt, refusing(EROFS));
  EXPECT_TRUE(other.fix->starts_with("Make sure the drive is connected")) << *other.fix;
  const auto differs = check_folder_write("/r", std::nullopt, [](const std::filesystem::path&) {
    return std::optional<WriteFailure>(WriteFailure{"the test file read back differently", false});
  });
  EXPECT_EQ(differs.detail, "Varnex cannot write to /r: the test file read back differently");
}

// The task folders in a temporary folder, the platform on loopback, and
// fake interpreters and free space that the case sets.
class Preflight : public ::testing::Test {
 protected:
  // The search path holds the temporary bin folder alone, so a node installed on the machine
  // cannot influence the result. The fake node answers --version and ends with exit 0 for other
  // arguments too, which lets the probe for the test library pass.
  Preflight() {
    dirs.init(temp / "data", temp / "docs");
    settings.probe.search_path = (temp / "bin").string();
    settings.probe.limit = 2s;
    settings.health_limit = 2s;
    // Reads free_bytes at call time through this, so a test can change the number between two runs
    // without rebuilding the settings.
    settings.available = [this](const std::filesystem::path&) -> Result<std::uint64_t> { return free_bytes; };
    server.on("GET", fake::kHealthPath).reply(fake::Reply::json(200, "{}"));
    const auto node = temp / "bin" / "node";
    put(node, "#!/bin/sh\n[ \"$1\" = --version ] && echo v20.11.1\nexit 0\n");
    ::chmod(node.c_str(), 0755);
  }
  std::filesystem::path project() const { return temp / "docs" / "Varnex" / "engineering-0b5e1c1e" / "shop-api"; }
  void write_record(const std::filesystem::path& project_dir) {
    put(temp / "data" / "eng" / (std::string(kTask) + ".json"),
        fake::eng_local_state_json(kTask, project_dir.string(), "shop-api").dump(2));
  }
  Result<records::EnvironmentCheckReport> run(std::string_view id = kTask, std::string_view label = "Node.js 20+",
                                              std::string_view command = "node --test") {
    return eng_authored_preflight(dirs, id, "node", label, command, settings, clock);
  }
  std::vector<std::string> ids(const records::EnvironmentCheckReport& report) {
    std::vector<std::string> out;
    for (const auto& c : report.checks) out.push_back(c.id);
    return out;
  }

  testing_support::TempDir temp;
  task::folders::EngDirs dirs;
  fake::FakePlatform server;
  // Takes its value from server, so server has to be declared first: members are initialised in
  // order of declaration.
  fake::ScopedEnv env{"VARNEX_PLATFORM_URL", server.base_url()};
  PreflightSettings settings;
  SystemClock clock;
  std::uint64_t free_bytes = 10737418240ULL;
};

TEST_F(Preflight, ChecksInOrderAndReady) {
  auto report = run("0B5E1C1E-3A55-4D1A-9C2B-6F3F7F1E2A10");
  ASSERT_TRUE(report) << error_message(report.error());
  EXPECT_EQ(ids(*report), (std::vector<std::string>{"runtime", "test_runner", "folder", "disk", "network"}));
  EXPECT_TRUE(report->ready);
  EXPECT_EQ(report->checks[0].detail, "Node.js 20.11.1 (`node`)");
  EXPECT_TRUE(report->checks[4].detail.starts_with("127.0.0.1 answered in ")) << report->checks[4].detail;
  EXPECT_TRUE(report->checkedAt.ends_with("+00:00")) << report->checkedAt;

  // 600 MiB is 629145600 bytes, between the limits of 500 MiB and 2 GiB, so the disk check warns.
  // A warning leaves ready true; the single free byte set next is a failure and turns it false.
  free_bytes = 600 * 1048576ULL;  // a warning only
  report = run();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->checks[3].status, CheckStatus::warn);
  EXPECT_TRUE(report->ready);
  free_bytes = 1;
  report = run();
  ASSERT_TRUE(report);
  EXPECT_FALSE(report->ready);

  const std::string written = json::to_json_text(*report);
  EXPECT_TRUE(written.starts_with(R"({"checkedAt":")")) << written;
  const std::string runtime_item =
      R"x({"id":"runtime","label":"Runtime","status":"pass","detail":"Node.js 20.11.1 (`node`)","fix":null})x";
  EXPECT_NE(written.find(runtime_item), std::string::npos) << written;
  EXPECT_TRUE(written.ends_with(R"(],"ready":false})")) << written;
}

// The limits are 200 characters for the label and 400 for the command. chars(200) is 400 bytes
// long and chars(400) is 800, so the same limits counted in bytes would refuse the first call.
TEST_F(Preflight, ArgumentLimitsCountCharacters) {
  const auto chars = [](std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += "\u00e9";  // two bytes each
    return s;
  };
  EXPECT_TRUE(run(kTask, chars(200), chars(400)));
  for (const auto& [label, command] : {std::pair{chars(201), chars(10)}, std::pair{chars(10), chars(401)}}) {
    auto refused = run(kTask, label, command);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), ErrorKind::Execution);
    EXPECT_EQ(refused.error().text(), "unexpected environment description");
  }
  auto not_an_id = run("not-a-task");
  ASSERT_FALSE(not_an_id);
  EXPECT_EQ(not_an_id.error().kind(), ErrorKind::NotFound);
  EXPECT_TRUE(server.requests_to("GET", fake::kHealthPath).size() == 1U);  // only the accepted call checked anything

  task::folders::EngDirs unset;
  auto no_root = eng_authored_preflight(unset, kTask, "node", "Node.js", "node --test", settings, clock);
  ASSERT_FALSE(no_root);
  EXPECT_EQ(no_root.error().kind(), ErrorKind::NoSession);
}

TEST_F(Preflight, TheProjectFolderIsTestedOnlyWhenTheRecordNamesAnExistingOne) {
  std::vector<std::filesystem::path> tested;
  settings.write_probe = [&](const std::filesystem::path& p) {
    tested.push_back(p);
    return std::optional<WriteFailure>();
  };
  const auto root = temp / "docs" / "Varnex";
  ASSERT_TRUE(run());  // no record
  EXPECT_EQ(tested, std::vector<std::filesystem::path>{root});

  write_record(project());  // the right folder, not there yet
  tested.clear();
  ASSERT_TRUE(run());
  EXPECT_EQ(tested, std::vector<std::filesystem::path>{root});

  std::filesystem::create_directories(project());
  tested.clear();
  ASSERT_TRUE(run());
  EXPECT_EQ(tested, (std::vector<std::filesystem::path>{root, project()}));

  // The folder exists and the record names it, yet it is not tested: being named in the record is
  // not enough, the path must also be the task's own.
  write_record(temp / "elsewhere");  // a folder the task does not own
  std::filesystem::create_directories(temp / "elsewhere");
  tested.clear();
  ASSERT_TRUE(run());
  EXPECT_EQ(tested, std::vector<std::filesystem::path>{root});

  // A record that cannot be parsed counts as no record: the preflight still succeeds and tests the
  // root alone.
  put(temp / "data" / "eng" / (std::string(kTask) + ".json"), "not a record");
  tested.clear();
  ASSERT_TRUE(run());
  EXPECT_EQ(tested, std::vector<std::filesystem::path>{root});
}

TEST_F(Preflight, TheRootIsCreatedByTheFolderCheckAndMeasuredByTheDiskCheck) {
  // With the real reading in place, the root exists by the time the disk check runs because the
  // folder check made it. With the two swapped, the nearest existing parent would be measured
  // instead.
  settings.available = statvfs_available_bytes;
  auto report = run();
  ASSERT_TRUE(report);
  EXPECT_TRUE(std::filesystem::is_directory(temp / "docs" / "Varnex"));
  EXPECT_TRUE(report->checks[3].detail.ends_with(" free on the drive that holds " + (temp / "docs" / "Varnex").string()))
      << report->checks[3].detail;
}

// The search covers the path text passed in, not the environment of the test. A listed folder that
// does not exist is passed over, so code is still found in the second entry.
TEST(Editors, FoundOnTheGivenPath) {
  testing_support::TempDir temp;
  EXPECT_EQ(json::to_json_text(eng_editors((temp / "bin").string())), R"({"vscode":false,"cursor":false})");
  put(temp / "bin" / "code", "#!/bin/sh\n");
  ::chmod((temp / "bin" / "code").c_str(), 0755);
  EXPECT_EQ(json::to_json_text(eng_editors("/nowhere:" + (temp / "bin").string())), R"({"vscode":true,"cursor":false})");
  EXPECT_EQ(json::to_json_text(eng_editors("")), R"({"vscode":false,"cursor":false})");
}

}  // namespace
}  // namespace varnex::computer_checks
