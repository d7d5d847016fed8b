// A task's local record is read from the state folder opened from the data
// folder without following a link, the record itself not followed either:
// a state folder or a record swapped for a link to an outside one is named,
// never read.
#include <gtest/gtest.h>

#include "records/json/json.hpp"
#include "support/files.hpp"
#include "support/outside_folder.hpp"
#include "support/temp_dir.hpp"
#include "task/folders/task_project.hpp"

namespace varnex::task::folders {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

constexpr const char* kLinkedTask = "2f8fad5b-d9cb-469f-a165-70867728950e";

TEST(TaskRecordLinks, ALinkOnTheWayOrAsTheRecordIsNamedNotRead) {
  struct Case {
    const char* name;
    bool swap_state_folder;  // else the record itself is a link
    std::string error;
  };
  const Case cases[] = {
      {"the state folder", true, "io error: eng is a symbolic link, not a folder"},
      {"the record", false, std::string("io error: ") + kLinkedTask + ".json is a symbolic link, not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    EngDirs dirs;
    dirs.init(temp / "data", temp / "docs");
    records::EngLocalState local;
    local.attemptId = kLinkedTask;
    local.projectDir = (temp / "docs" / "Varnex" / "engineering-2f8fad5b" / "starter").string();
    local.starterRoot = "starter";
    const fs::path outside = temp / "outside";
    testing_support::write_text(outside / (std::string(kLinkedTask) + ".json"), json::to_indented_json_text(local));
    const auto before = testing_support::snapshot_tree(outside);
    fs::create_directories(temp / "data" / "eng");
    if (c.swap_state_folder) {
      testing_support::swap_for_link(temp / "data" / "eng", temp / "aside", outside);
    } else {
      fs::create_symlink(outside / (std::string(kLinkedTask) + ".json"),
                         temp / "data" / "eng" / (std::string(kLinkedTask) + ".json"));
    }
    auto found = find_task_project(dirs, kLinkedTask);
    ASSERT_FALSE(found) << (*found ? "read the outside record" : "no record");
    EXPECT_EQ(error_message(found.error()), c.error);
    EXPECT_EQ(testing_support::snapshot_tree(outside), before);
  }
}

TEST(TaskRecordLinks, NoStateFolderYetIsNoRecord) {
  TempDir temp;
  EngDirs dirs;
  dirs.init(temp / "data", temp / "docs");
  auto found = find_task_project(dirs, kLinkedTask);
  ASSERT_TRUE(found);
  EXPECT_FALSE(*found);
}

}  // namespace
}  // namespace varnex::task::folders
