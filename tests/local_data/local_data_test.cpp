// The storage inventory, the clearing of cached collections and the local
// submission records over fixture data folders.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "auth/auth.hpp"
#include "os/credential_store_memory.hpp"
#include "task/handin/frozen_record.hpp"
#include "local_data/local_data.hpp"
#include "runtime/runtime.hpp"
#include "support/bind_mount.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"
#include "version/version_check.hpp"
#include "task/standard/standard.hpp"

namespace varnex::local_data {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTask = "0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a10";
constexpr std::string_view kOther = "7f3c2a10-1b2c-4d3e-8f90-a1b2c3d4e5f6";

// Creates the missing parent folders first, so a test can plant a deep file in one call. The
// temporary stream closes the file before the function returns.
void write_text(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A missing file reads as an empty string, so a check for text that is not empty also fails when
// the file is gone.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Gives each test a temporary data folder and an AppState over it. The task folders stay unset
// until set_up_eng is called, because several tests need the answers given without them.
class LocalData : public ::testing::Test {
 protected:
  LocalData() { folders.app_data = temp / "data"; }

  void set_up_eng() { eng_dirs.init(folders.app_data, temp / "docs"); }
  fs::path eng() const { return folders.app_data / "eng"; }
  fs::path collections() const { return folders.app_data / "collections"; }

  // The record names kTask whatever folder it is written to, so tests can tell an id taken from
  // the folder from one taken from the record.
  records::FrozenSubmission record(FreezeState freeze_state) const {
    records::FrozenSubmission r;
    r.clientSubmissionId = "dsk_1";
    r.attemptId = std::string(kTask);
    r.archiveSha256 = "ab";
    r.state = freeze_state;
    return r;
  }
  void write_record(const fs::path& folder, FreezeState freeze_state) const {
    ASSERT_TRUE(task::handin::write_frozen_submission(folder, record(freeze_state)));
  }
  // Writes the per-task record that lies beside the ".submission" folder as "<id>.json". The list
  // of local receipts needs both.
  void write_local_record(std::string_view id) const {
    write_text(eng() / (std::string(id) + ".json"),
               nlohmann::json{{"attemptId", id}, {"projectDir", "/p"}, {"starterRoot", "shop-api"},
                              {"starterSha256", "s"}, {"materializedAt", "t"}, {"starterFiles", nlohmann::json::array()}}
                   .dump());
  }

  // Members are built in this order and later ones take references to earlier ones: the clock
  // before the error log, both before auth, and state last. Moving one above something it uses
  // would hand out a reference to an object that does not exist yet.
  testing_support::TempDir temp;
  ManualClock clock{std::chrono::sys_days{std::chrono::year{2026} / 12 / 15}};
  RecentErrorLog recent_errors{clock};
  runtime::Runtime runtime{recent_errors, {1, 1}};
  AppFolders folders;
  task::folders::EngDirs eng_dirs;
  version::VersionCheckCache version_check{clock};
  config::DesktopConfigCache desktop_config;
  auth::AuthContext auth{std::make_shared<os::MemoryCredentialStore>(), clock, desktop_config, recent_errors};
  task::standard::EngState eng_state{eng_dirs, auth};
  AppState state{runtime, clock, folders, eng_dirs, version_check, recent_errors, auth, eng_state};
};

// The cached collections must add up to 10 + 5 = 15 bytes in 2 files. The two links lead to a file
// of 1000 bytes outside, so following either one would show at once in the sum.
TEST_F(LocalData, TheInventoryMeasuresFivePlaces) {
  set_up_eng();
  write_text(collections() / "ten.txt", "0123456789");
  write_text(collections() / "link-1" / "five.txt", "01234");
  write_text(temp / "outside" / "big.txt", std::string(1000, 'o'));
  fs::create_directory_symlink(temp / "outside", collections() / "junction");
  fs::create_symlink(temp / "outside" / "big.txt", collections() / "file-link");
  write_text(folders.app_data / "sessions" / "s-1" / "a.txt", "abc");
  write_text(folders.app_data / "projects" / "links.json", "{}");

  auto inventory = settings_storage(state);
  ASSERT_TRUE(inventory) << error_message(inventory.error());
  const std::string data = folders.app_data.string();
  // The whole text is compared, which pins the order of the items, their ids and labels, and that
  // only the cached collections are removable.
  EXPECT_EQ(json::to_json_text(*inventory),
            R"({"items":[)"
            R"({"id":"task_folders","label":"Engineering task folders","path":")" + (temp / "docs" / "Varnex").string() +
                R"(","bytes":0,"files":0,"removable":false},)"
                R"({"id":"simulation_workspaces","label":"Simulation workspaces","path":")" + data +
                R"(/sessions","bytes":3,"files":1,"removable":false},)"
                R"({"id":"task_records","label":"Task records, drafts and frozen submissions","path":")" + data +
                R"(/eng","bytes":0,"files":0,"removable":false},)"
                R"({"id":"cached_collections","label":"Cached collections","path":")" + data +
                R"(/collections","bytes":15,"files":2,"removable":true},)"
                R"({"id":"project_links","label":"Connected folder list","path":")" + data +
                R"(/projects","bytes":2,"files":1,"removable":false}],"unsentSubmissions":0})");
}

TEST_F(LocalData, UnsetFoldersHaveNoPathAndNoDataFolderIsNoSession) {
  auto inventory = settings_storage(state);
  ASSERT_TRUE(inventory);
  // Items 0 and 2 are the task folders and the task records, both unknown until the task folders
  // are set up. They stay in the list without a path and with zero sizes.
  EXPECT_EQ(inventory->items[0].path, std::nullopt);
  EXPECT_EQ(inventory->items[2].path, std::nullopt);
  EXPECT_EQ(inventory->items[0].bytes + inventory->items[2].files, 0U);

  // The state was built earlier, so this also relies on it seeing the fixture's folders object
  // itself and not a copy.
  folders.app_data.clear();
  EXPECT_EQ(settings_storage(state).error(), AppError::no_session());
  EXPECT_EQ(settings_clear_collections(state).error(), AppError::no_session());
}

TEST_F(LocalData, ClearingEmptiesTheCollectionsAndLeavesLinkTargets) {
  write_text(collections() / "ten.txt", "0123456789");
  write_text(collections() / "link-1" / "uploaded.json", "01234");
  write_text(collections() / "link-1" / "deep" / "x", "");
  write_text(temp / "outside" / "keep.txt", "keep me");
  fs::create_directory_symlink(temp / "outside", collections() / "junction");
  fs::create_directory_symlink(temp / "outside", collections() / "link-1" / "inner-junction");

  auto cleared = settings_clear_collections(state);
  ASSERT_TRUE(cleared) << error_message(cleared.error());
  // 10 + 5 + 0 bytes of real files. The text behind the two links is not counted, and the links go
  // while their target stays.
  EXPECT_EQ(*cleared, 15U);
  EXPECT_TRUE(fs::is_directory(collections()));
  EXPECT_TRUE(fs::is_empty(collections()));
  EXPECT_EQ(read_text(temp / "outside" / "keep.txt"), "keep me");
}

// A folder the user may not read fails the clearing, named below the
// collections folder.
TEST_F(LocalData, AnUnreadableFolderIsNamed) {
  write_text(collections() / "link-1" / "uploaded.json", "01234");
  write_text(collections() / "link-1" / "locked" / "x", "");
  testing_support::readable_for_everyone(temp.path());
  // The collections are handed over before the inner folder is locked, so the other user may
  // delete everything except what the lock protects.
  testing_support::hand_to_unprivileged(collections());
  fs::permissions(collections() / "link-1" / "locked", fs::perms::none);
  // Permission bits do not hold back root, so the clearing runs as an ordinary user; otherwise the
  // test would find nothing unreadable when run as root.
  const auto answer = testing_support::run_unprivileged([&] {
    auto cleared = settings_clear_collections(state);
    return cleared ? std::string("cleared") : error_message(cleared.error());
  });
  // Gives the permissions back so that the temporary tree can be entered and removed afterwards.
  fs::permissions(collections() / "link-1" / "locked", fs::perms::owner_all);
  EXPECT_EQ(answer, "io error: link-1/locked could not be read: Permission denied (os error 13)");
}

TEST_F(LocalData, ClearingNothingChangesNothing) {
  auto none = settings_clear_collections(state);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, 0U);
  // A collections folder that is missing is not created by the clearing, while an empty one is
  // kept.
  EXPECT_FALSE(fs::exists(collections()));
  fs::create_directories(collections());
  auto empty = settings_clear_collections(state);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, 0U);
  EXPECT_TRUE(fs::is_directory(collections()));
}

// Folders outside the data folder that a clearing reaches by a link, a
// swap or a mount: every case ends with them whole.
class ClearingOutside : public LocalData {
 protected:
  fs::path outside() const { return temp / "outside"; }
  void plant_outside() const {
    write_text(outside() / "keep.txt", "keep me");
    write_text(outside() / "sub" / "deep.txt", "deep");
  }
  void expect_outside_whole() const {
    EXPECT_EQ(read_text(outside() / "keep.txt"), "keep me");
    EXPECT_EQ(read_text(outside() / "sub" / "deep.txt"), "deep");
  }
  // The folder at `path` moved aside and a link to the outside folder put
  // in its place.
  void swap_for_link(const fs::path& path) const {
    // The rename needs the name "moved-aside" to be free, so this works once per fresh temporary
    // folder.
    fs::rename(path, temp / "moved-aside");
    fs::create_directory_symlink(outside(), path);
  }
};

TEST_F(ClearingOutside, LinksAndSwapsNeverReachOutside) {
  struct Case {
    std::string name;
    std::function<void()> plant;
    // A "-" stands for the entry itself, whose relative path is empty. The cases without a swap
    // leave both swap fields empty.
    std::string swap_at;  // the removal step (below an entry of the collections) that swaps
    std::string swapped;  // the folder swapped for a link at that step, below the collections
    bool cleared;
    std::uint64_t bytes;
  };
  // In the two swap cases a folder turns into a link between being found and being entered. The
  // clearing must then fail with an Io error rather than follow the link. The other cases succeed:
  // links are removed as links and add no bytes, so "links below" counts only the 5 of
  // uploaded.json. The FIFO must go without being opened for reading, since that would wait for a
  // writer.
  const std::vector<Case> cases = {
      {"a link at the collections' place",
       [this] {
         fs::create_directories(folders.app_data);
         fs::create_directory_symlink(outside(), collections());
       },
       "", "", true, 0},
      {"links below",
       [this] {
         write_text(collections() / "l-1" / "uploaded.json", "01234");
         fs::create_directory_symlink(outside(), collections() / "l-1" / "inner");
         fs::create_directory_symlink(outside() / "sub", collections() / "top");
         fs::create_symlink(outside() / "keep.txt", collections() / "l-1" / "file-link");
       },
       "", "", true, 5},
      {"a FIFO is removed as a file",
       [this] {
         fs::create_directories(collections() / "l-1");
         ASSERT_EQ(::mkfifo((collections() / "l-1" / "pipe").c_str(), 0600), 0);
       },
       "", "", true, 0},
      {"an entry swapped for a link before it is opened",
       [this] { write_text(collections() / "l-1" / "uploaded.json", "01234"); }, "-", "l-1", false,
       0},
      {"a parent swapped for a link during the removal",
       [this] {
         write_text(collections() / "l-1" / "a.json", "0");
         write_text(collections() / "l-1" / "deep" / "b" / "c.json", "01");
       },
       "deep/b", "l-1/deep/b", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from an empty temporary folder. The state holds paths and not open
    // folders, so it can be used again after the tree is replaced.
    fs::remove_all(temp.path());
    fs::create_directories(temp.path());
    plant_outside();
    c.plant();
    bool swapped = false;
    TreeRemoveOptions removal;
    if (!c.swapped.empty()) {
      const std::string step = c.swap_at == "-" ? "" : c.swap_at;
      // The hook is called with each folder's path relative to the collection entry being removed,
      // so "deep/b" means l-1/deep/b. step is captured by value because it ends with this block,
      // while the hook runs later.
      removal.before_entering = [&, step](const fs::path& relative) {
        // Swaps at most once; a second rename would meet the folder already moved aside.
        if (swapped || relative != step) return;
        swapped = true;
        swap_for_link(collections() / c.swapped);
      };
    }
    auto cleared = clear_collections(state, removal);
    EXPECT_EQ(cleared.has_value(), c.cleared);
    if (cleared) {
      EXPECT_EQ(*cleared, c.bytes);
      // symlink_status looks at the link itself and not at its target. A link left standing would
      // fail here, since is_empty would follow it to the outside folder, which has files.
      EXPECT_TRUE(!fs::exists(fs::symlink_status(collections())) || fs::is_empty(collections()));
    } else {
      EXPECT_EQ(cleared.error().kind(), ErrorKind::Io);
      // Shows that the hook really fired, so the error comes from the swap and not from a setup
      // that never reached that step.
      EXPECT_TRUE(swapped);
    }
    expect_outside_whole();
  }
}

TEST_F(ClearingOutside, AMountIsNeitherCountedNorEntered) {
  plant_outside();
  write_text(collections() / "l-1" / "uploaded.json", "01234");
  // The mount puts the outside files below the collections without any link, so a check for links
  // alone would not notice them.
  VARNEX_BIND_MOUNT_OR_SKIP(mount, outside(), collections() / "l-1" / "mounted");

  auto inventory = settings_storage(state);
  ASSERT_TRUE(inventory);
  // Item 3 is the cached collections: only the 5 bytes of uploaded.json count, not the 7 + 4 bytes
  // seen through the mount.
  EXPECT_EQ(inventory->items[3].bytes, 5U);
  EXPECT_EQ(inventory->items[3].files, 1U);
  EXPECT_EQ(measure_folder(collections()), (FolderMeasure{.bytes = 5, .files = 1}));

  auto cleared = settings_clear_collections(state);
  // Measuring passes over the mount quietly, but the clearing reports an error, since it cannot
  // empty the folder without touching what is mounted there.
  ASSERT_FALSE(cleared);
  EXPECT_EQ(cleared.error().kind(), ErrorKind::Io);
  expect_outside_whole();
}

TEST_F(LocalData, MeasuringStopsAfterTwoHundredThousandEntries) {
  // Folders count as entries: 2 folders and 199,998 files are the first
  // 200,000 entries, whatever else is there. Empty files keep the fixture
  // cheap; the sizes are shown by the inventory's own test.
  const fs::path root = temp / "many";
  // This makes 2 + 200,000 = 200,002 entries, two more than the limit. Both folders are met before
  // the limit in either order, which leaves 200,000 - 2 files to be counted.
  for (int f = 0; f < 2; ++f) {
    const fs::path dir = root / std::to_string(f);
    fs::create_directories(dir);
    for (int i = 0; i < 100'000; ++i) {
      const int fd = ::open((dir / std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      ASSERT_GE(fd, 0);
      ::close(fd);
    }
  }
  EXPECT_EQ(measure_folder(root), (FolderMeasure{.bytes = 0, .files = 199'998}));
}

TEST_F(LocalData, UnsentSubmissionsAreThoseNotAccepted) {
  set_up_eng();
  const std::string id(kTask);
  // What counts is the folder name and the state: the name must end in lower-case ".submission"
  // with something before it. Anything not known to be accepted counts as unsent, even without a
  // readable record, so a to f give 6.
  write_record(eng() / (id + ".submission"), FreezeState::accepted);       // not counted
  write_record(eng() / "a.submission", FreezeState::frozen);               // counted
  write_record(eng() / "b.submission", FreezeState::interrupted);          // counted
  write_record(eng() / "c.submission", FreezeState::rejected);             // counted
  fs::create_directories(eng() / "d.submission");                          // no record: counted
  write_text(eng() / "e.submission" / "intent.json", "{damaged");           // counted
  write_text(eng() / "f.submission", "a file");                             // counted
  write_record(eng() / "G.SUBMISSION", FreezeState::frozen);               // not counted
  write_record(eng() / "h.submission.bak", FreezeState::frozen);           // not counted
  write_record(eng() / ".submission", FreezeState::frozen);                // not counted
  auto inventory = settings_storage(state);
  ASSERT_TRUE(inventory);
  EXPECT_EQ(inventory->unsentSubmissions, 6U);
}

TEST_F(LocalData, TheFrozenRecordOfOneTask) {
  // The id is checked before the folders: a malformed id is "not found" even though no session
  // exists yet, and only a well-formed one gets as far as the missing session.
  EXPECT_EQ(eng_authored_frozen(state, "not-a-task").error(), AppError::not_found("engineering task"));
  EXPECT_EQ(eng_authored_frozen(state, kTask).error(), AppError::no_session());
  set_up_eng();
  auto none = eng_authored_frozen(state, kTask);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  write_record(eng() / (std::string(kTask) + ".submission"), FreezeState::frozen);
  // Spaces around the id and capital letters are accepted, and the lookup still finds the folder
  // named in lower case.
  auto found = eng_authored_frozen(state, " 0B5E1C1E-3A55-4D1A-9C2B-6F3F7F1E2A10 ");
  ASSERT_TRUE(found && *found);
  EXPECT_EQ(**found, record(FreezeState::frozen));
}

TEST_F(LocalData, LocalReceiptsListEveryReadableSubmission) {
  EXPECT_EQ(eng_authored_local_receipts(eng_dirs).error(), AppError::no_session());
  set_up_eng();
  auto nothing = eng_authored_local_receipts(eng_dirs);
  ASSERT_TRUE(nothing);
  EXPECT_TRUE(nothing->empty());

  // Accepted, its folder named in capitals; the receipt's submittedAt is a number.
  const std::string upper = "0B5E1C1E-3A55-4D1A-9C2B-6F3F7F1E2A10";
  auto accepted = record(FreezeState::accepted);
  // The number 17 is not a text, so submittedAt is expected as null in the list while the rest of
  // the receipt is still used.
  accepted.receipt = nlohmann::json{{"submissionId", "sub-1"}, {"submittedAt", 17}};
  accepted.receiptMatches = true;
  ASSERT_TRUE(task::handin::write_frozen_submission(eng() / (upper + ".submission"), accepted));
  write_local_record(kTask);
  // Frozen without a receipt.
  write_record(eng() / (std::string(kOther) + ".submission"), FreezeState::frozen);
  // The frozen record inside this folder names kTask, yet the list must show kOther, so the listed
  // id cannot come from that record.
  write_local_record(kOther);
  // Left out: a damaged record, a deleted per-task record, no task id.
  const std::string damaged = "11111111-2222-3333-4444-555555555555";
  write_text(eng() / (damaged + ".submission") / "intent.json", "{");
  // The per-task record is present here, so the damage alone is the reason this submission is left
  // out. The orphan below is the reverse: a good frozen record without the per-task file.
  write_local_record(damaged);
  const std::string orphan = "99999999-2222-3333-4444-555555555555";
  write_record(eng() / (orphan + ".submission"), FreezeState::frozen);
  write_record(eng() / "task.submission", FreezeState::frozen);
  write_record(eng() / ".submission", FreezeState::frozen);

  auto listed = eng_authored_local_receipts(eng_dirs);
  ASSERT_TRUE(listed) << error_message(listed.error());
  // Folders are read in no fixed order, so the entries are keyed by id before comparing.
  std::map<std::string, std::string> by_id;
  for (const auto& entry : *listed) by_id[entry.attemptId] = json::to_json_text(entry);
  EXPECT_EQ(by_id, (std::map<std::string, std::string>{
                       {std::string(kTask),
                        R"({"attemptId":"0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a10","clientSubmissionId":"dsk_1",)"
                        R"("submissionId":"sub-1","archiveSha256":"ab","submittedAt":null,"state":"accepted","receiptMatches":true})"},
                       {std::string(kOther),
                        R"({"attemptId":"7f3c2a10-1b2c-4d3e-8f90-a1b2c3d4e5f6","clientSubmissionId":"dsk_1",)"
                        R"("submissionId":null,"archiveSha256":"ab","submittedAt":null,"state":"frozen","receiptMatches":null})"}}));

  // What the list leaves out, the single-task command still reports.
  EXPECT_EQ(eng_authored_frozen(state, damaged).error(),
            AppError::integrity("the submission record on this computer is damaged"));
  // The single-task command does not need the per-task record, so it still finds the orphan.
  auto orphaned = eng_authored_frozen(state, orphan);
  ASSERT_TRUE(orphaned && *orphaned);
}

}  // namespace
}  // namespace varnex::local_data
