// The freeze works in its submission folder held open: with the folder
// swapped for a link to an outside folder holding an archive of the same
// name, the freeze fails and nothing outside is removed or written.
#include <gtest/gtest.h>

#include "handin_fixture.hpp"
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

}  // namespace
}  // namespace varnex::task::handin
