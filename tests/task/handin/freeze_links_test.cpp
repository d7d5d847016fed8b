// The freeze works in its submission folder held open: with the folder
// swapped for a link to an outside folder holding an archive of the same
// name, before the freeze or while it writes, nothing outside is removed or
// written.
#include <utility>

#include <gtest/gtest.h>

#include "handin_fixture.hpp"
#include "files/fresh_file.hpp"
#include "support/outside_folder.hpp"
#include "task/handin/freeze.hpp"

namespace varnex::task::handin {
namespace {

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

}  // namespace
}  // namespace varnex::task::handin
