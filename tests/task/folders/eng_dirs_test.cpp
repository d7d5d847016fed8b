/*
 * Checks how the task folders are derived from a data folder and an optional documents folder, and
 * how they behave before and after they are set. One init call fixes both roots; the path methods
 * build on them and return an error until then. A stored project path is accepted only when it
 * matches the one computed from the task id and starter name. The last test reads from several
 * threads while init runs.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "task/folders/eng_dirs.hpp"

namespace varnex::task::folders {
namespace {

namespace fs = std::filesystem;

// Project folders use the first eight characters, engineering-0f8fad5b, while state files carry
// the whole id.
constexpr const char* kId = "0f8fad5b-d9cb-469f-a165-70867728950e";

TEST(EngDirs, FoldersFromDocumentsOrTheDataFolderAndSetOnce) {
  EngDirs with_docs;
  with_docs.init("/data/ai.varnex.desktop", fs::path("/home/u/Documents"));
  EXPECT_EQ(with_docs.workspace_root().value(), fs::path("/home/u/Documents/Varnex"));
  EXPECT_EQ(with_docs.state_dir().value(), fs::path("/data/ai.varnex.desktop/eng"));
  // A second call leaves the first folders in place.
  with_docs.init("/other", std::nullopt);
  // Both roots are checked because the second call passes a new data folder and no documents
  // folder, either of which could have moved one of them.
  EXPECT_EQ(with_docs.workspace_root().value(), fs::path("/home/u/Documents/Varnex"));
  EXPECT_EQ(with_docs.state_dir().value(), fs::path("/data/ai.varnex.desktop/eng"));

  EngDirs without_docs;
  without_docs.init("/data/ai.varnex.desktop", std::nullopt);
  EXPECT_EQ(without_docs.workspace_root().value(), fs::path("/data/ai.varnex.desktop/eng-workspaces"));
}

TEST(EngDirs, UnsetCellsAreNoSessionButABadStarterNameComesFirst) {
  EngDirs unset;
  EXPECT_EQ(unset.task_project_dir(kId, "starter").error(), AppError::no_session());
  EXPECT_EQ(unset.state_file_path(kId, "json").error(), AppError::no_session());
  // The name is checked before the roots, so a bad one gives the integrity error even while
  // nothing is set.
  EXPECT_EQ(unset.task_project_dir(kId, "bad name").error(),
            AppError::integrity("the starter folder name is not valid"));
  EXPECT_EQ(unset.resolve_project_dir(kId, "/x", "..").error(),
            AppError::integrity("the starter folder name is not valid"));
}

TEST(EngDirs, ProjectAndStateFilePaths) {
  EngDirs dirs;
  dirs.init("/data", fs::path("/docs"));
  EXPECT_EQ(dirs.task_project_dir(kId, "starter").value(), fs::path("/docs/Varnex/engineering-0f8fad5b/starter"));
  // The id and the given suffix are joined with a dot, and append adds the separator after eng.
  EXPECT_EQ(dirs.state_file_path(kId, "drafts.json").value(), fs::path("/data/eng").append(std::string(kId) + ".drafts.json"));
  EXPECT_EQ(dirs.state_file_path(kId, "submission").value(),
            fs::path("/data/eng").append(std::string(kId) + ".submission"));
}

TEST(EngDirs, ResolveProjectDirAcceptsOnlyTheComputedFolder) {
  EngDirs dirs;
  dirs.init("/data", fs::path("/docs"));
  const fs::path expected = "/docs/Varnex/engineering-0f8fad5b/starter";
  struct Case {
    const char* stored;
    bool accepted;
  };
  // Repeated and trailing slashes are tolerated. Letter case, a longer name, a relative path or a
  // trailing .. are not, even where the text starts with the expected folder.
  const Case cases[] = {
      {"/docs/Varnex/engineering-0f8fad5b/starter", true},
      {"/docs/Varnex/engineering-0f8fad5b/starter/", true},
      {"/docs//Varnex///engineering-0f8fad5b/starter", true},
      {"/docs/Varnex/engineering-0f8fad5b/Starter", false},
      {"/docs/Varnex/engineering-0f8fad5b/starter2", false},
      {"/docs/Varnex/engineering-0f8fad5b", false},
      {"/docs/Varnex/engineering-0f8fad5b/starter/..", false},
      {"/docs/Varnex/engineering-0f8fad5b/other", false},
      {"docs/Varnex/engineering-0f8fad5b/starter", false},
      {"/home/u", false},
      {"", false},
  };
  for (const auto& c : cases) {
    const auto r = dirs.resolve_project_dir(kId, c.stored, "starter");
    if (c.accepted) {
      ASSERT_TRUE(r) << c.stored;
      // The native text is compared because path equality goes by elements and would treat doubled
      // slashes as equal.
      EXPECT_EQ(r->native(), expected.native()) << "the recomputed path, not the stored text";
    } else {
      ASSERT_FALSE(r) << c.stored;
      EXPECT_EQ(r.error(), AppError::path_escape()) << c.stored;
    }
  }
}

TEST(EngDirs, ReadersOnOtherThreadsSeeUnsetOrTheFinalValue) {
  EngDirs dirs;
  std::atomic<bool> go = false;
  std::vector<std::thread> readers;
  std::atomic<int> torn = 0;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      // Readers spin until go is set, just before init, so their 2,000 reads each can overlap the
      // moment the folders are set.
      while (!go.load()) {
      }
      for (int n = 0; n < 2000; ++n) {
        const auto r = dirs.state_dir();
        // An unset answer is fine at any time; a value other than the final one counts as torn.
        if (r && *r != fs::path("/data/eng")) ++torn;
      }
    });
  }
  go = true;
  dirs.init("/data", std::nullopt);
  for (auto& t : readers) t.join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace varnex::task::folders
