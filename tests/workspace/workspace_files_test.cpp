#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>

#include "../session/fixture.hpp"
#include "diagnostics/recent_errors.hpp"
#include "command/command_row.hpp"
#include "command/recording_app_handle.hpp"
#include "session/session_commands.hpp"
#include "util/sha256.hpp"
#include "workspace/workspace_files.hpp"

namespace varnex::workspace {
namespace {

namespace fs = std::filesystem;
using testing_support::put;
using testing_support::SessionFixture;
using testing_support::slurp;

struct Workspace : ::testing::Test {
  SessionFixture fx;
  Workspace() { fx.activate(); }
  Result<WorkspaceFileContent> write(const std::string& path, const std::string& content, std::uint64_t rev) {
    return write_file(fx.core, WriteRequest{path, content, rev});
  }
};

TEST_F(Workspace, NewFileThenStaleSave) {
  auto first = write("src/app/main.py", "print(1)\n", 0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->rev, 1u);
  EXPECT_EQ(slurp(fx.workspace() / "src/app/main.py"), "print(1)\n");
  auto stale = write("src/app/main.py", "lost", 0);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error(), AppError::revision_conflict(0, 1));
  EXPECT_EQ(error_message(stale.error()), "revision conflict: expected rev 0, server rev 1");
  auto reply = into_ipc_error(stale.error());
  EXPECT_EQ(reply["expected_rev"], 0);
  EXPECT_EQ(reply["actual_rev"], 1);
  EXPECT_EQ(slurp(fx.workspace() / "src/app/main.py"), "print(1)\n");
  EXPECT_EQ(write("src/app/main.py", "print(2)\n", 1)->rev, 2u);
}

TEST_F(Workspace, StaleRevisionIsCheckedBeforeThePath) {
  ASSERT_TRUE(fx.core.state.set_file_revision("../x", 3));
  EXPECT_EQ(write("../x", "", 0).error().kind(), ErrorKind::RevisionConflict);
}

TEST_F(Workspace, PathRefusals) {
  const char* refused[] = {"", "/x", "\\x", "C:x", "x:y", "../x", "a..b.txt", "a/../b", ".varnex/lock",
                           ".varnex\\revs.json", ".varnex"};
  for (const char* path : refused) {
    EXPECT_EQ(write(path, "x", 0).error().kind(), ErrorKind::PathEscape) << path;
    EXPECT_EQ(read_file(fx.core, path).error().kind(), ErrorKind::PathEscape) << path;
  }
  EXPECT_EQ(write(std::string("a\0b", 3), "x", 0).error().kind(), ErrorKind::PathEscape);
  // Only the first component names the state folder.
  EXPECT_TRUE(write("docs/.varnex", "x", 0));
  EXPECT_TRUE(write(".varnexrc", "x", 0));
}

TEST_F(Workspace, BothSeparatorsReachOneFileUnderTwoKeys) {
  ASSERT_TRUE(write("src/main.py", "a", 0));
  auto other = write("src\\main.py", "b", 0);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->rev, 1u);
  EXPECT_EQ(slurp(fx.workspace() / "src/main.py"), "b");
}

TEST_F(Workspace, ReadFailuresAreNotFound) {
  put(fx.workspace() / "bad.bin", "\xff\xfe");
  fs::create_directories(fx.workspace() / "folder");
  for (const char* path : {"bad.bin", "folder", "missing.txt"}) {
    auto read = read_file(fx.core, path);
    ASSERT_FALSE(read) << path;
    EXPECT_EQ(error_message(read.error()), std::string("file not found: ") + path);
  }
  put(fx.workspace() / "plain.txt", "hi");
  auto plain = read_file(fx.core, "plain.txt");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->rev, 0u);
  EXPECT_EQ(plain->content, "hi");
}

TEST_F(Workspace, LinksOutOfTheWorkspaceAreNotFollowed) {
  testing_support::TempDir outside;
  put(outside / "secret.txt", "secret");
  fs::create_symlink(outside / "secret.txt", fx.workspace() / "link.txt");
  fs::create_directory_symlink(outside.path(), fx.workspace() / "out");
  EXPECT_EQ(read_file(fx.core, "link.txt").error().kind(), ErrorKind::PathEscape);
  EXPECT_EQ(read_file(fx.core, "out/secret.txt").error().kind(), ErrorKind::PathEscape);
  EXPECT_EQ(write("out/new.txt", "x", 0).error().kind(), ErrorKind::PathEscape);
  EXPECT_FALSE(fs::exists(outside / "new.txt"));
  // Saving over the link replaces the link, the outside file stays.
  ASSERT_TRUE(write("link.txt", "mine", 0));
  EXPECT_EQ(slurp(outside / "secret.txt"), "secret");
  EXPECT_FALSE(fs::is_symlink(fx.workspace() / "link.txt"));
}

// A save writes a new file over the old one: the old one's permissions
// (an executable script, a private file) must come with it.
TEST_F(Workspace, SaveKeepsThePermissionsOfTheFileItReplaces) {
  struct Case {
    const char* path;
    std::optional<fs::perms> before;  // none: a new file
    fs::perms after;
  };
  const fs::perms rw_r_r = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                           fs::perms::others_read;
  const fs::perms rwx_rx_rx = rw_r_r | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  const fs::perms private_rw = fs::perms::owner_read | fs::perms::owner_write;
  const std::vector<Case> cases = {
      {"run.sh", rwx_rx_rx, rwx_rx_rx},
      {"secrets/key.txt", private_rw, private_rw},
      {"new.txt", std::nullopt, rw_r_r},
  };
  const mode_t saved = ::umask(022);
  for (const auto& c : cases) {
    const fs::path file = fx.workspace() / c.path;
    if (c.before) {
      put(file, "old");
      fs::permissions(file, *c.before);
    }
    ASSERT_TRUE(write(c.path, "new", 0)) << c.path;
    EXPECT_EQ(slurp(file), "new") << c.path;
    EXPECT_EQ(fs::status(file).permissions(), c.after) << c.path;
  }
  ::umask(saved);
}

TEST_F(Workspace, ListingOrderAndHiddenStateFolder) {
  for (const char* path : {"a0", "a/b", "B.txt", "a.txt", "BRIEF.md", "deep/.varnex/x", "e/empty"}) {
    put(fx.workspace() / path, "12345");
  }
  put(fx.workspace() / ".varnex" / "revs.json", "{}");
  ASSERT_TRUE(fx.core.state.set_file_revision("a/b", 4));
  fs::create_symlink(fx.workspace(), fx.workspace() / "loop");
  auto listed = list_files(fx.core);
  ASSERT_TRUE(listed);
  std::vector<std::string> paths;
  for (const auto& e : *listed) paths.push_back(e.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"B.txt", "BRIEF.md", "a.txt", "a/b", "a0", "e/empty", "loop"}));
  EXPECT_EQ((*listed)[3].rev, 4u);
  EXPECT_EQ((*listed)[3].bytes, 5u);
}

TEST_F(Workspace, SaveMarksDirtyAndLogsTheEvent) {
  fx.core.sync.set_phase(SyncPhase::synced);
  auto saved = write("é.txt", "héllo", 0);
  ASSERT_TRUE(saved);
  EXPECT_EQ(fx.core.sync.phase(), SyncPhase::saved_local);
  EXPECT_EQ(fx.core.sync.load().dirty_paths, (std::vector<std::string>{"é.txt"}));
  auto events = events::get_events(fx.core.state, fx.core.seq);
  ASSERT_TRUE(events);
  ASSERT_EQ(events->size(), 1u);
  EXPECT_EQ((*events)[0].kind, "file_saved");
  EXPECT_EQ((*events)[0].payload.dump(),
            R"({"bytes":6,"path":"é.txt","rev":1,"sha256":")" + sha256_hex("héllo") + "\"}");
  EXPECT_EQ((*events)[0].payload["bytes"], 6);
  EXPECT_EQ((*events)[0].payload["sha256"], sha256_hex("héllo"));
  EXPECT_EQ(slurp(fx.workspace() / ".varnex" / "revs.json"), "{\n  \"é.txt\": 1\n}");
}

TEST(WorkspaceStatus, CommandsNeedAnActiveSession) {
  struct Case {
    session::SessionStatus status;
    ErrorKind kind;
  };
  for (auto c : {Case{session::SessionStatus::idle, ErrorKind::NoSession},
                 Case{session::SessionStatus::joined, ErrorKind::NoSession},
                 Case{session::SessionStatus::submitted, ErrorKind::AlreadySubmitted}}) {
    SessionFixture fx;
    fx.activate();
    fx.core.state.update([&](session::SessionFields& f) { f.status = c.status; });
    EXPECT_EQ(list_files(fx.core).error().kind(), c.kind);
    EXPECT_EQ(read_file(fx.core, "a").error().kind(), c.kind);
    EXPECT_EQ(write_file(fx.core, WriteRequest{"a", "", 0}).error().kind(), c.kind);
  }
}

TEST(WorkspaceCommands, ThroughTheTable) {
  SessionFixture fx;
  fx.activate();
  CommandTable table;
  session::register_session_commands(table, fx.core);
  RecordingAppHandle app;
  auto call = [&](const std::string& name, nlohmann::json args) {
    std::optional<CommandReply> reply;
    table.find(name)->handler(CommandRequest(name, CommandPayload(std::move(args)), app,
                                             [&](CommandReply r) { reply = std::move(r); }));
    return reply;
  };
  auto written = call("write_file", {{"req", {"a.txt", "x", 0}}});
  ASSERT_TRUE(written);
  EXPECT_EQ(written->body, R"({"path":"a.txt","content":"x","rev":1})");
  EXPECT_EQ(call("list_files", nlohmann::json::object())->body, R"([{"path":"a.txt","rev":1,"bytes":1}])");
  EXPECT_EQ(call("read_file", {{"path", "a.txt"}})->body, R"({"path":"a.txt","content":"x","rev":1})");
}

}  // namespace
}  // namespace varnex::workspace
