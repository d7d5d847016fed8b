// One depth rule for every writer and walker: a save refuses a path whose
// folders lie deeper than the walks go, and a walk that meets such a folder
// (made by other means) passes over it or says so, naming the depth and the
// folder, never a link where there is none; the workspace's snapshot names
// it as left out.
#include <fcntl.h>

#include <string>

#include <gtest/gtest.h>

#include "../session/fixture.hpp"
#include "sync/workspace_snapshot.hpp"
#include "task/editor/editor_path.hpp"
#include "task/editor/editor.hpp"
#include "task/handin/scan.hpp"
#include "test_runs/test_runs.hpp"
#include "files/file_tree.hpp"
#include "files/unique_fd.hpp"
#include "workspace/workspace_files.hpp"

namespace varnex::workspace {
namespace {

namespace fs = std::filesystem;
using testing_support::SessionFixture;

// "d/d/…/d" with `folders` components.
std::string folders_path(std::size_t folders) {
  std::string path;
  for (std::size_t i = 0; i < folders; ++i) path += i == 0 ? "d" : "/d";
  return path;
}

constexpr const char* kLinks = "symbolic links";

// What one walker answered: "" when it took the tree, else its failure text
// (or, for the hand-in scan, its problems).
struct Walked {
  const char* walker;
  std::string text;
};

std::vector<Walked> walk_everything(SessionFixture& fx) {
  const fs::path root = fx.workspace();
  const UniqueFd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const auto text_of = [](const auto& r) { return r ? std::string() : error_message(r.error()); };
  std::vector<Walked> out;
  out.push_back({"list_files", text_of(list_files(fx.core))});
  out.push_back({"workspace snapshot (sync_now, submit)", text_of(sync::sorted_workspace_snapshot(root))});
  out.push_back({"workspace_fingerprint", text_of(test_runs::workspace_fingerprint(fx.core.state))});
  auto scan = task::handin::scan_project_folder_at(folder.get(), "root", {});
  std::string problems = text_of(scan);
  if (scan) {
    for (const auto& p : scan->problems) {
      if (p.find("folders deep") != std::string::npos) problems += p;
    }
  }
  out.push_back({"hand-in scan (manifest, preview)", problems});
  out.push_back({"editor listing", text_of(task::editor::list_editor_files(folder.get()))});
  return out;
}

TEST(FolderDepth, WritersAndWalkersAt255_256_257) {
  for (const std::size_t folders : {std::size_t{255}, std::size_t{256}, std::size_t{257}}) {
    SCOPED_TRACE(std::to_string(folders) + " folders");
    SessionFixture fx;
    fx.activate();
    const bool deep = folders > kMaxFolderDepth;
    const std::string path = folders_path(folders) + "/f.txt";
    const std::string depth_text = fmt::format("lies {} folders deep; files are saved at most 255", folders);

    // The writers: the workspace's save and the in-app editor's.
    auto saved = write_file(fx.core, WriteRequest{path, "x", 0});
    const UniqueFd folder(::open(fx.workspace().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    auto target = task::editor::open_editor_target(folder.get(), path, true);
    if (!deep) {
      EXPECT_TRUE(saved) << error_message(saved.error());
      // The editor's length rule (321 bytes) refuses this long a path first.
      ASSERT_FALSE(target);
      EXPECT_EQ(target.error().kind(), ErrorKind::PathEscape);
    } else {
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error().kind(), ErrorKind::Io);
      EXPECT_NE(error_message(saved.error()).find(depth_text), std::string::npos) << error_message(saved.error());
      ASSERT_FALSE(target);
      EXPECT_NE(error_message(target.error()).find(depth_text), std::string::npos) << error_message(target.error());
      EXPECT_FALSE(fs::exists(fx.workspace() / "d"));
      // The tree made by other means, as the candidate's own tools may.
      fs::create_directories(fx.workspace() / folders_path(folders));
      testing_support::put(fx.workspace() / path, "x");
    }

    // The walkers over the same tree.
    for (const Walked& walked : walk_everything(fx)) {
      SCOPED_TRACE(walked.walker);
      EXPECT_EQ(walked.text.find(kLinks), std::string::npos) << walked.text;
      // The editors' listings and the workspace's snapshot take the rest;
      // the hand-in scan of a project refuses it.
      const bool passes_over = std::string(walked.walker) != "hand-in scan (manifest, preview)";
      if (!deep || passes_over) {
        EXPECT_EQ(walked.text, "");
        continue;
      }
      // The first folder too deep is the 256th, whatever lies below it.
      const std::string named = folders_path(256).substr(0, 190);
      EXPECT_NE(walked.text.find(named), std::string::npos) << walked.text;
      EXPECT_TRUE(walked.text.find("lies 256 folders deep") != std::string::npos ||
                  walked.text.find("lies more than 255 folders deep") != std::string::npos)
          << walked.text;
    }
    sync::LeftOutEntries left_out;
    ASSERT_TRUE(sync::sorted_workspace_snapshot(fx.workspace(), {}, &left_out));
    const std::vector<LeftOutEntry> named = {{folders_path(256) + "/", LeftOutReason::too_deep}};
    EXPECT_EQ(left_out, deep ? named : std::vector<LeftOutEntry>{});
  }
}

TEST(FolderDepth, TheWritersRuleCountsFoldersNotFiles) {
  EXPECT_TRUE(check_folder_depth(folders_path(255) + "/f"));
  EXPECT_TRUE(check_folder_depth(folders_path(256)));  // 255 folders and a file named d
  EXPECT_TRUE(check_folder_depth("f"));
  EXPECT_TRUE(check_folder_depth(folders_path(255) + "//f/"));  // empty components do not count
  EXPECT_FALSE(check_folder_depth(folders_path(256) + "/f"));
}

}  // namespace
}  // namespace varnex::workspace
