// The editor's commands over the simulation workspace against folders
// swapped for links at a chosen step and a bind mount inside the workspace:
// what lies outside is never listed, read or written.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "../session/fixture.hpp"
#include "support/bind_mount.hpp"
#include "workspace/workspace_files.hpp"

namespace varnex::workspace {
namespace {

namespace fs = std::filesystem;
using testing_support::put;
using testing_support::SessionFixture;
using testing_support::slurp;
using testing_support::tree_of;

constexpr std::string_view kSecret = "outside secret";

class WorkspaceOutside : public ::testing::Test {
 protected:
  SessionFixture fx;
  WorkspaceOutside() {
    fx.activate();
    put(ws() / "a.txt", "a");
    put(ws() / "sub" / "b.txt", "b");
    put(ws() / "sub" / "deep" / "c.txt", "c");
    // The outside folder holds files of the same names, each the secret.
    for (const char* path : {"b.txt", "deep/c.txt", "sub/b.txt"}) put(outside() / path, kSecret);
  }
  fs::path ws() const { return fx.workspace(); }
  fs::path outside() const { return fx.dir.path() / "outside"; }
  fs::path aside() const { return fx.dir.path() / "moved-aside"; }

  // At the step named `at`, the workspace's `sub` is moved aside and a link
  // to the outside folder put in its place.
  void swap_sub_at(std::string at) {
    auto done = std::make_shared<bool>(false);
    fx.core.before_step = [this, at = std::move(at), done](const std::string& relative) {
      if (relative != at || *done) return;
      *done = true;
      fs::rename(ws() / "sub", aside());
      fs::create_directory_symlink(outside(), ws() / "sub");
    };
  }
};

std::string answer(const Result<WorkspaceFileContent>& reply) {
  return reply ? reply->content : error_message(reply.error());
}
std::string answer(const Result<std::vector<WorkspaceFileEntry>>& reply) {
  if (!reply) return error_message(reply.error());
  std::string paths;
  for (const auto& entry : *reply) paths += (paths.empty() ? "" : " ") + entry.path;
  return paths;
}

TEST_F(WorkspaceOutside, ASwappedFolderNeverLeadsACommandOutside) {
  const std::string escape = "path escapes the workspace";
  const std::string swapped = "io error: Not a directory (os error 20)";  // the link where the folder was
  struct Case {
    std::string what;
    std::string swap_at;
    std::function<std::string(session::SessionCore&)> command;
    std::string reply;
    std::map<std::string, std::string> written_aside{};  // files the command wrote into the moved folder
  };
  const std::vector<Case> cases = {
      {"a read, the folder swapped before it is opened", "sub",
       [](session::SessionCore& core) { return answer(read_file(core, "sub/b.txt")); }, escape},
      {"a read, the folder swapped once it is open", "sub/b.txt",
       [](session::SessionCore& core) { return answer(read_file(core, "sub/b.txt")); }, "b"},
      {"a deeper read, a parent swapped on the way", "sub/deep",
       [](session::SessionCore& core) { return answer(read_file(core, "sub/deep/c.txt")); }, "c"},
      {"a save, the folder swapped before it is opened", "sub",
       [](session::SessionCore& core) { return answer(write_file(core, WriteRequest{"sub/b.txt", "mine", 0})); },
       escape},
      {"a save into a new folder, a parent swapped on the way", "sub/deep",
       [](session::SessionCore& core) {
         return answer(write_file(core, WriteRequest{"sub/deep/new.txt", "mine", 0}));
       },
       "mine", {{"deep/new.txt", "mine"}}},
      {"a save, the folder swapped just before the file is written", "sub/b.txt",
       [](session::SessionCore& core) { return answer(write_file(core, WriteRequest{"sub/b.txt", "mine", 0})); },
       "mine", {{"b.txt", "mine"}}},
      {"the listing, the folder swapped before it is entered", "sub",
       [](session::SessionCore& core) { return answer(list_files(core)); }, swapped},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(aside());
    fs::remove_all(ws() / "sub");  // a link goes as a link
    put(ws() / "sub" / "b.txt", "b");
    put(ws() / "sub" / "deep" / "c.txt", "c");
    const auto before = tree_of(outside());
    swap_sub_at(c.swap_at);
    EXPECT_EQ(c.command(fx.core), c.reply);
    EXPECT_EQ(tree_of(outside()), before);
    for (const auto& [path, text] : c.written_aside) EXPECT_EQ(slurp(aside() / path), text) << path;
    fx.core.before_step = {};
    fx.core.state.update([](session::SessionFields& f) { f.revisions.clear(); });
  }
}

// A bind mount shows another folder's files inside the workspace: the
// listing leaves it out whole, as the snapshot and the prune do.
TEST_F(WorkspaceOutside, ABindMountIsNotListed) {
  VARNEX_BIND_MOUNT_OR_SKIP(mount, outside(), ws() / "mnt");
  EXPECT_EQ(answer(list_files(fx.core)), "a.txt sub/b.txt sub/deep/c.txt");
  EXPECT_EQ(answer(read_file(fx.core, "mnt/b.txt")), "path escapes the workspace");
  EXPECT_EQ(answer(write_file(fx.core, WriteRequest{"mnt/new.txt", "x", 0})), "path escapes the workspace");
  EXPECT_FALSE(fs::exists(outside() / "new.txt"));
}

}  // namespace
}  // namespace varnex::workspace
