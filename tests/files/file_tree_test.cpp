// The tree walk and the tree removal against planted links, folders swapped
// for links at a chosen step, FIFOs and a bind mount: what lies outside the
// tree is never listed, read or removed.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>
#include <set>
#include <string>
#include <vector>

#include "support/bind_mount.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "files/file_tree.hpp"
#include "files/folder_listing.hpp"
#include "files/tree_remove.hpp"

namespace varnex {
namespace {

namespace fs = std::filesystem;
using testing_support::put;
using testing_support::slurp;
using testing_support::TempDir;

class FileTree : public ::testing::Test {
 protected:
  void SetUp() override {
    put(outside() / "key.txt", "outside secret");
    put(tree() / "a.txt", "a");
    put(tree() / "sub" / "deep" / "b.txt", "b");
    ASSERT_EQ(::mkfifo((tree() / "sub" / "pipe").c_str(), 0600), 0);
    fs::create_directory_symlink(outside(), tree() / "sub" / "out");
  }
  // Each case starts from the planted tree again.
  void fresh() {
    fs::remove_all(temp.path());
    fs::create_directories(temp.path());
    SetUp();
  }
  fs::path tree() const { return temp / "tree"; }
  fs::path outside() const { return temp / "outside"; }
  // At the step `at` (a folder's path below the root), the folder is moved
  // aside and a link to the outside folder put in its place.
  std::function<void(const fs::path&)> swap_at(const std::string& at, const fs::path& folder) {
    return [this, at, folder](const fs::path& relative) {
      if (relative != at || fs::is_symlink(folder)) return;
      fs::rename(folder, temp / "moved-aside");
      fs::create_directory_symlink(outside(), folder);
    };
  }
  TempDir temp;
};

TEST_F(FileTree, AWalkNeverLeavesTheTree) {
  struct Case {
    std::string what;
    std::string swap_at;  // "" for none
    bool walked;
  };
  const Case cases[] = {
      {"links and FIFOs are entries", "", true},
      {"a parent swapped for a link before it is opened", "sub", false},
      {"a deeper folder swapped", "sub/deep", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    TreeWalkOptions options;
    if (!c.swap_at.empty()) options.before_entering = swap_at(c.swap_at, tree() / c.swap_at);
    std::set<std::string> seen;
    auto walked = walk_tree(tree(), options, [&](const TreeEntry& entry) -> Result<void> {
      seen.insert(entry.relative.native());
      return {};
    });
    EXPECT_EQ(walked.has_value(), c.walked);
    EXPECT_FALSE(seen.contains("sub/out/key.txt"));
    EXPECT_FALSE(seen.contains("sub/key.txt"));
    EXPECT_FALSE(seen.contains("sub/deep/key.txt"));
    if (c.walked) {
      EXPECT_EQ(seen, (std::set<std::string>{"a.txt", "sub/deep/b.txt", "sub/out", "sub/pipe"}));
    }
    EXPECT_EQ(slurp(outside() / "key.txt"), "outside secret");
  }
}

// A walk in name order visits each folder's entries in byte order of their names,
// entering a folder where it sorts; one its chooser leaves out is neither
// entered nor visited, and what lies below it is never opened.
TEST_F(FileTree, ASortedWalkVisitsInNameOrderAndEntersOnlyWhatItIsLet) {
  for (const char* name : {"B.txt", "b.txt", "a b", "a/z.txt", "a.txt.x", "skip/x.txt"}) put(tree() / name, "x");
  std::vector<std::string> seen;
  std::vector<std::string> asked;
  TreeWalkOptions options{.in_name_order = true};
  options.before_entering = [&](const fs::path& relative) { EXPECT_NE(relative, "skip"); };
  ASSERT_TRUE(walk_tree_choosing_at(UniqueFd(::open(tree().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)).get(),
                                    tree(), options, [&](const TreeEntry& entry) -> Result<TreeStep> {
                                      if (entry.type == fs::file_type::directory && !entry.is_link) {
                                        asked.push_back(entry.relative.native());
                                        return entry.name == "skip" ? TreeStep::leave_out : TreeStep::go_on;
                                      }
                                      seen.push_back(entry.relative.native());
                                      return TreeStep::go_on;
                                    }));
  // "a" sorts before "a b": its entries come before that name's.
  EXPECT_EQ(seen, (std::vector<std::string>{"B.txt", "a/z.txt", "a b", "a.txt", "a.txt.x", "b.txt", "sub/deep/b.txt",
                                            "sub/out", "sub/pipe"}));
  EXPECT_EQ(asked, (std::vector<std::string>{"a", "skip", "sub", "sub/deep"}));
}

TEST_F(FileTree, RemovalGoesThroughOpenFoldersOnly) {
  struct Case {
    std::string what;
    std::string swap_at;  // below the removed folder; "-" for the folder itself
    bool removed;
  };
  const Case cases[] = {
      {"links and FIFOs go as entries", "", true},
      {"the folder itself swapped after it was found to be one", "-", false},
      {"a parent swapped during the removal", "sub", false},
      {"a deeper folder swapped", "sub/deep", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    TreeRemoveOptions options;
    if (!c.swap_at.empty()) {
      const std::string at = c.swap_at == "-" ? "" : c.swap_at;
      options.before_entering = swap_at(at, at.empty() ? tree() : tree() / at);
    }
    auto removed = remove_tree(tree(), options);
    EXPECT_EQ(removed.has_value(), c.removed);
    if (c.removed) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(tree())));
    }
    EXPECT_EQ(slurp(outside() / "key.txt"), "outside secret");
  }

  fresh();
  fs::create_directory_symlink(tree(), temp / "root-link");
  ASSERT_TRUE(remove_tree(temp / "root-link"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(temp / "root-link")));
  EXPECT_EQ(slurp(tree() / "a.txt"), "a");
}

// The breadth-first walk over 100 folders with a folder below each: one
// thread and one folder listed ahead, so the first 64 are held open for the
// folders below them and the rest are reached component by component from
// the root. A parent swapped for a link before the folder below it is
// opened, either way, never brings the outside folder into the listing.
TEST_F(FileTree, ABreadthFirstWalkNeverLeavesTheTree) {
  struct Listing : FolderListing {
    int error = 0;
    std::vector<FolderEntry> entries;
  };
  struct Case {
    std::string what;
    std::string swapped;  // the top folder swapped before the folder below it is opened; "" for none
    std::string failed;   // the folder whose open fails, "" for none
  };
  const Case cases[] = {
      {"every folder listed", "", ""},
      {"a held parent swapped", "t010", ""},
      {"a parent reached from the root swapped", "t090", "t090/sub"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    for (int i = 0; i < 100; ++i) put(tree() / fmt::format("t{:03}", i) / "sub" / "f.txt", "f");
    put(outside() / "sub" / "key.txt", "outside secret");
    const UniqueFd root(::open(tree().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(root);
    BreadthFirstOptions options{.threads = 1, .listed_ahead = 1};
    if (!c.swapped.empty()) options.before_entering = [&](const std::string& relative) {
      if (relative == c.swapped + "/sub") swap_at(c.swapped, tree() / c.swapped)(c.swapped);
    };
    std::set<std::string> seen;
    std::string failed;
    walk_tree_breadth_first(
        open_folder_at(root.get(), "."), options,
        [](const QueuedFolder&, int fd, int error) {
          auto listing = std::make_unique<Listing>();
          listing->error = error;
          if (error == 0) listing->entries = list_folder_entries(fd).value();
          return listing;
        },
        [&](const QueuedFolder& folder, int, FolderListing& listed, std::vector<QueuedFolder>& enter) {
          auto& listing = static_cast<Listing&>(listed);
          if (listing.error != 0) failed = folder.relative;
          // In name order, so that which folders are held does not depend on the system's order.
          std::sort(listing.entries.begin(), listing.entries.end(),
                    [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
          for (const FolderEntry& entry : listing.entries) {
            const std::string relative = folder.relative.empty() ? entry.name : folder.relative + "/" + entry.name;
            seen.insert(relative);
            if (entry.type == DT_DIR) enter.push_back({relative, folder.depth + 1});
          }
          return true;
        });
    EXPECT_EQ(failed, c.failed);
    for (const std::string& path : seen) EXPECT_FALSE(path.ends_with("key.txt")) << path;
    EXPECT_EQ(seen.contains("t099/sub/f.txt"), true);
    EXPECT_EQ(seen.contains("t090/sub/f.txt"), c.failed.empty());
    EXPECT_EQ(seen.contains("t010/sub/f.txt"), true);
    EXPECT_EQ(slurp(outside() / "key.txt"), "outside secret");
  }
}

TEST_F(FileTree, AMountIsNeverEnteredNorRemoved) {
  VARNEX_BIND_MOUNT_OR_SKIP(mount, outside(), tree() / "sub" / "mounted");
  std::set<std::string> seen;
  ASSERT_TRUE(walk_tree(tree(), {.stop_at_mounts = true}, [&](const TreeEntry& entry) -> Result<void> {
    seen.insert(entry.relative.native());
    if (entry.relative == "sub/mounted") {
      EXPECT_TRUE(entry.is_mount);
    }
    return {};
  }));
  EXPECT_TRUE(seen.contains("sub/mounted"));
  EXPECT_FALSE(seen.contains("sub/mounted/key.txt"));

  auto removed = remove_tree(tree());
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().kind(), ErrorKind::Io);
  EXPECT_EQ(slurp(outside() / "key.txt"), "outside secret");
}

}  // namespace
}  // namespace varnex
