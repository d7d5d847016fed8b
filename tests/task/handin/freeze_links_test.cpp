// The freeze works in its submission folder held open: with the folder
// swapped for a link to an outside folder holding an archive of the same
// name, before the freeze or while it writes, nothing outside is removed or
// written; a state folder swapped for a link is refused by every step as the
// task record's read refuses it.
#include <functional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "handin_fixture.hpp"
#include "files/fresh_file.hpp"
#include "support/outside_folder.hpp"
#include "task/folders/task_project.hpp"
#include "task/handin/freeze.hpp"
#include "task/handin/send.hpp"

namespace varnex::task::handin {
namespace {

using testing::kTask;
using testing::write_text;

class FreezeLinks : public testing::TaskWorld {};

TEST_F(FreezeLinks, ASubmissionFolderSwappedForALinkIsNeverWrittenThrough) {
  write_project();
  const auto outside = temp / "outside";
  // No intent there, so the freeze goes as far as its own writes.
  write_text(outside / "archive.zip", "outside archive");
  write_text(outside / "notes.txt", "outside notes");
  std::filesystem::create_directories(folder().parent_path());
  const auto before = testing_support::snapshot_tree(outside);
  testing_support::swap_for_link(folder(), temp / "aside", outside);
  auto frozen = freeze();
  EXPECT_FALSE(frozen);
  EXPECT_EQ(testing_support::snapshot_tree(outside), before);
}

TEST_F(FreezeLinks, ASubmissionFolderSwappedWhileTheArchiveIsWrittenGetsNoRecordOutside) {
  write_project();
  const auto outside = temp / "outside";
  write_text(outside / "notes.txt", "outside notes");
  const auto before = testing_support::snapshot_tree(outside);
  // Once the archive is filled, before its rename: the intent comes after.
  bool swapped = false;
  const WrittenFileHook swap = [&](int, const char*) {
    if (std::exchange(swapped, true)) return;
    testing_support::swap_for_link(folder(), temp / "aside", outside);
  };
  auto frozen = freeze_authored_submission(dirs, folder(), testing::kTask, "shop-api", {{"testing", "ran it"}}, "none", local(),
                                           clock, &swap);
  ASSERT_TRUE(swapped);
  ASSERT_TRUE(frozen) << error_message(frozen.error());
  EXPECT_EQ(testing_support::snapshot_tree(outside), before);
  // Both files went into the folder the freeze made and held.
  EXPECT_TRUE(std::filesystem::is_regular_file(temp / "aside" / "intent.json"));
  EXPECT_TRUE(std::filesystem::is_regular_file(temp / "aside" / "archive.zip"));
}

template <typename T>
std::string failure_of(const Result<T>& result) {
  return result ? std::string("succeeded") : error_message(result.error());
}

// The submission folder is opened below the state folder as the task
// record's reader opens it: with the state folder swapped for a link to
// where it went, every read and write of the hand-in is refused with the
// record's text, and nothing there changes.
TEST_F(FreezeLinks, AStateFolderSwappedForALinkIsRefusedAsTheRecordsReadRefusesIt) {
  write_project();
  auto frozen = freeze();
  ASSERT_TRUE(frozen) << error_message(frozen.error());
  const auto outside = temp / "outside";
  testing_support::swap_for_link(folder().parent_path(), outside, outside);
  const auto before = testing_support::snapshot_tree(outside);
  const std::string refused = failure_of(task::folders::read_task_record(dirs, kTask));
  ASSERT_EQ(refused, "io error: eng is a symbolic link, not a folder");
  const std::string archive = testing::read_text(outside / folder().filename() / "archive.zip");

  struct Case {
    const char* name;
    std::function<std::string()> step;
    std::string failure;
  };
  const Case cases[] = {
      {"the record's read", [&] { return failure_of(read_frozen_submission(folder())); }, refused},
      {"the archive's read", [&] { return failure_of(load_frozen_archive(folder(), *frozen)); },
       "assignment integrity check failed: the frozen submission archive is missing from this computer (eng is a "
       "symbolic link, not a folder)"},
      {"the record's write", [&] { return failure_of(write_frozen_submission(folder(), *frozen)); }, refused},
      {"the freeze with reuse", [&] { return failure_of(freeze()); }, refused},
      {"the freeze's own writes",
       [&] {
         return failure_of(
             freeze_submission(folder(), kTask, "shop-api", archive, {{"testing", "ran it"}}, "none", clock));
       },
       refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.step(), c.failure);
    EXPECT_EQ(testing_support::snapshot_tree(outside), before);
  }
}

}  // namespace
}  // namespace varnex::task::handin
