// The prelude of the task commands: a task's local record and the project
// folder it names, over real files in a temporary folder.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "records/json/json.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "task/folders/task_project.hpp"

namespace varnex::task::folders {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

constexpr const char* kTask = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* kOtherTask = "1f8fad5b-d9cb-469f-a165-70867728950e";

struct Folders {
  TempDir temp;
  EngDirs dirs;
  Folders() { dirs.init(temp / "data", temp / "docs"); }
  fs::path project(const char* id) const {
    return temp / "docs" / "Varnex" / ("engineering-" + std::string(id).substr(0, 8)) / "starter";
  }
  fs::path record_file() const { return temp / "data" / "eng" / (std::string(kTask) + ".json"); }
  void write_record(const char* id, const fs::path& project_dir) const {
    records::EngLocalState local;
    local.attemptId = id;
    local.projectDir = project_dir.string();
    local.starterRoot = "starter";
    testing_support::write_text(record_file(), json::to_indented_json_text(local));
  }
};

TEST(TaskProject, TheRecordAndTheFolderItNames) {
  struct Case {
    const char* name;
    std::function<void(const Folders&)> plant;
    FolderCheckedAgainst against;
    std::function<std::optional<AppError>(const Folders&)> error;  // the prelude's failure
    std::optional<const char*> owner;  // whose project folder it answers; none: no record
  };
  const auto own = FolderCheckedAgainst::record_id;
  const auto asked = FolderCheckedAgainst::asked_id;
  const auto none = [](const Folders&) -> std::optional<AppError> { return std::nullopt; };
  const auto escape = [](const Folders&) -> std::optional<AppError> { return AppError::path_escape(); };
  const std::vector<Case> cases = {
      {"no record", [](const Folders&) {}, own, none, std::nullopt},
      {"not a record", [](const Folders& f) { testing_support::write_text(f.record_file(), "{"); }, own, none,
       std::nullopt},
      {"a folder in the record's place", [](const Folders& f) { fs::create_directories(f.record_file()); }, own,
       [](const Folders& f) -> std::optional<AppError> {
         return AppError::io(std::string(kTask) + ".json is a folder, not a record of the task; move it out of "
                             "Varnex's task records folder " + f.record_file().parent_path().string() +
                             ", then try again");
       },
       std::nullopt},
      {"the task's own record", [](const Folders& f) { f.write_record(kTask, f.project(kTask)); }, own, none, kTask},
      {"a record naming another folder", [](const Folders& f) { f.write_record(kTask, f.temp / "elsewhere"); }, own,
       escape, std::nullopt},
      {"another task's record, checked against its own id",
       [](const Folders& f) { f.write_record(kOtherTask, f.project(kOtherTask)); }, own, none, kOtherTask},
      {"another task's record, checked against the id asked for",
       [](const Folders& f) { f.write_record(kOtherTask, f.project(kOtherTask)); }, asked, escape, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Folders f;
    c.plant(f);
    auto found = find_task_project(f.dirs, kTask, c.against);
    auto required = require_task_project(f.dirs, kTask, "no record here", c.against);
    if (const auto error = c.error(f)) {
      ASSERT_FALSE(found);
      EXPECT_EQ(found.error(), *error) << error_message(found.error());
      ASSERT_FALSE(required);
      EXPECT_EQ(required.error(), *error);
      continue;
    }
    ASSERT_TRUE(found) << error_message(found.error());
    if (!c.owner) {
      EXPECT_FALSE(found->has_value());
      ASSERT_FALSE(required);
      EXPECT_EQ(required.error(), AppError::not_found("no record here"));
      continue;
    }
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ((*found)->folder, f.project(*c.owner));
    EXPECT_EQ((*found)->local.attemptId, *c.owner);
    ASSERT_TRUE(required);
    EXPECT_EQ(required->folder, f.project(*c.owner));
  }
}

TEST(TaskProject, FolderIsThereOnlyOnceMadeAndNoSessionBeforeTheFolders) {
  Folders f;
  f.write_record(kTask, f.project(kTask));
  auto project = require_task_project(f.dirs, kTask);
  ASSERT_TRUE(project);
  EXPECT_FALSE(folder_is_there(project->folder));
  fs::create_directories(project->folder);
  EXPECT_TRUE(folder_is_there(project->folder));

  const EngDirs unset;
  EXPECT_EQ(find_task_project(unset, kTask).error(), AppError::no_session());
  EXPECT_EQ(require_task_project(unset, kTask).error(), AppError::no_session());
}

}  // namespace
}  // namespace varnex::task::folders
