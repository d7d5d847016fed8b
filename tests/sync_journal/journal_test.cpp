/*
 * Exercises the sync journal through a session fixture: what loads from damaged files, the exact
 * saved text, how marking a path moves the phase, and how journal and in-memory state combine in
 * the status summary and its event. The later tests leave the session aside and check the snapshot
 * builder, then restore and prune through a descriptor of a temporary workspace folder. Tests that
 * write the journal call activate() first; those that skip it expect empty defaults.
 */
#include <functional>

#include <gtest/gtest.h>

#include "../session/fixture.hpp"
#include "command/recording_app_handle.hpp"
#include "session/sync_journal.hpp"
#include "sync/workspace_snapshot.hpp"
#include "workspace/workspace_restore.hpp"

namespace varnex::sync {
namespace {

namespace fs = std::filesystem;
using testing_support::put;
using testing_support::SessionFixture;
using testing_support::slurp;

// The workspace folder opened as the commands open it.
UniqueFd opened(const fs::path& root) { return std::move(workspace::open_workspace(root).value()); }

TEST(Journal, UnreadableFilesLoadEmpty) {
  // Loading reports no error, so each damaged text must come back as a default Journal. A repeated
  // key spoils the file even when both values agree, and the array row lists plausible values in
  // the saved key order plus a seventh one.
  for (const char* text : {"", "garbled", "{}", "[]", R"({"attempts":null})", R"({"dirty_paths":[1]})",
                           R"({"attempts":1,"attempts":1})", "[[],null,0,null,null,null,7]"}) {
    SessionFixture fx;
    fx.activate();
    put(fx.workspace() / ".varnex" / "sync-journal.json", text);
    EXPECT_EQ(fx.core.sync.load(), Journal{}) << text;
  }
  // Never activated, so the load has no workspace to read from and still yields the empty journal.
  SessionFixture nothing;
  EXPECT_EQ(nothing.core.sync.load(), Journal{});
}

TEST(Journal, SavedFormHoldsEveryKey) {
  SessionFixture fx;
  fx.activate();
  ASSERT_TRUE(fx.core.sync.save(Journal{}));
  // Compared byte for byte: two-space indent, fixed key order, unset values written as null
  // instead of left out, and no newline at the end.
  EXPECT_EQ(slurp(fx.workspace() / ".varnex" / "sync-journal.json"),
            "{\n  \"dirty_paths\": [],\n  \"last_synced_rev\": null,\n  \"attempts\": 0,\n  \"last_error\": null,\n"
            "  \"conflict_server_rev\": null,\n  \"last_synced_at\": null\n}");
  // Each field differs from its default, so one dropped by either save or load makes the
  // comparison fail.
  Journal full{{"a", "b"}, 3, 2, "boom", 9, "2025-01-01T00:00:00+00:00"};
  ASSERT_TRUE(fx.core.sync.save(full));
  EXPECT_EQ(fx.core.sync.load(), full);
}

TEST(Journal, DirtyPathsInByteOrderOnceEach) {
  SessionFixture fx;
  fx.activate();
  for (const char* path : {"a/b", "a.txt", "B.txt", "a.txt"}) fx.core.sync.mark_path_dirty(path);
  // 'B' (0x42) sorts before 'a' (0x61), and "a.txt" before "a/b" because '.' (0x2E) is below '/'
  // (0x2F). The second mark of "a.txt" adds nothing.
  EXPECT_EQ(fx.core.sync.load().dirty_paths, (std::vector<std::string>{"B.txt", "a.txt", "a/b"}));
}

TEST(Journal, SaveMovesThePhaseExceptOutOfConflict) {
  struct Case {
    SyncPhase before;
    SyncPhase after;
  };
  // Marking a path saves the journal, which turns synced and sync_failed into saved_local. A
  // conflict must outlast further edits, so its row expects no change.
  for (auto c : {Case{SyncPhase::synced, SyncPhase::saved_local}, Case{SyncPhase::sync_failed, SyncPhase::saved_local},
                 Case{SyncPhase::conflict, SyncPhase::conflict}}) {
    SessionFixture fx;
    fx.activate();
    fx.core.sync.set_phase(c.before);
    fx.core.sync.mark_path_dirty("x");
    EXPECT_EQ(fx.core.sync.phase(), c.after);
  }
}

TEST(SyncStatus, SummaryAndEvent) {
  SessionFixture fx;
  EXPECT_EQ(json::to_json_text(fx.core.sync.sync_status()),
            R"({"phase":"synced","dirty_paths":[],"last_error":null,"server_revision":0,)"
            R"("conflict_server_rev":null,"last_synced_at":null,"left_out":[]})");
  // A null app handle must be accepted, here even before a session is active.
  fx.core.sync.emit_sync_changed(nullptr);
  fx.activate();
  fx.core.state.set_server_revision(12);
  fx.core.sync.mark_path_dirty("a");
  // Handed over in any order, named by path.
  fx.core.sync.set_left_out({{"b.png", LeftOutReason::not_text}, {".git/", LeftOutReason::tool_folder}});
  RecordingAppHandle app;
  fx.core.sync.emit_sync_changed(&app);
  auto sent = app.recorded_events().events();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].name, "sync-changed");
  EXPECT_EQ(sent[0].payload_json,
            R"({"phase":"saved_local","dirty_paths":["a"],"last_error":null,"server_revision":12,)"
            R"("conflict_server_rev":null,"last_synced_at":null,)"
            R"("left_out":[{"path":".git/","reason":"tool_folder"},{"path":"b.png","reason":"not_text"}]})");
  // A new session, or a hand-in, starts with nothing named.
  fx.core.sync.reset_for_new_session();
  EXPECT_TRUE(fx.core.sync.sync_status().left_out.empty());
  // Filled again because the reset above emptied the list; otherwise the second reset would have
  // nothing to clear.
  fx.core.sync.set_left_out({{"b.png", LeftOutReason::not_text}});
  fx.core.sync.reset_after_submit();
  EXPECT_TRUE(fx.core.sync.sync_status().left_out.empty());
}

TEST(FilesSnapshot, ByteOrderAndTheLaterPairWins) {
  EXPECT_EQ(build_files_snapshot({}).dump(), R"({"files":{}})");
  // The pair {"b","3"} replaces {"b","1"}, and the keys come out sorted although "b" was given
  // first.
  EXPECT_EQ(build_files_snapshot({{"b", "1"}, {"a", "2"}, {"b", "3"}}).dump(), R"({"files":{"a":"2","b":"3"}})");
}

TEST(RestoreAndPrune, PathRulesAndWhatStays) {
  testing_support::TempDir root;
  const UniqueFd fd = opened(root.path());
  // Refused as path escapes: the empty path, both kinds of leading slash, a drive prefix, a parent
  // step, and the client's own `.varnex` folder although it lies inside the workspace.
  for (const char* bad : {"", "/x", "\\x", "C:x", "../x", ".varnex/lock"}) {
    EXPECT_EQ(workspace::restore_workspace_file(fd.get(), bad, "x").error().kind(), ErrorKind::PathEscape) << bad;
  }
  ASSERT_TRUE(workspace::restore_workspace_file(fd.get(), "a/b/c.txt", "abc"));
  EXPECT_EQ(slurp(root / "a/b/c.txt"), "abc");
  put(root / "BRIEF.md", "b");
  put(root / "docs/BRIEF.md", "d");
  put(root / ".varnex/revs.json", "{}");
  put(root / "gone/deep/x", "x");
  // Only "a/b/c.txt" is on the keep list. BRIEF.md at the root and `.varnex` stay without being
  // listed, while docs/BRIEF.md goes, so the exemption is not by file name alone. Folders left
  // empty go too.
  ASSERT_TRUE(workspace::prune_workspace_files(fd.get(), {"a/b/c.txt"}));
  EXPECT_TRUE(fs::exists(root / "BRIEF.md"));
  EXPECT_TRUE(fs::exists(root / ".varnex/revs.json"));
  EXPECT_TRUE(fs::exists(root / "a/b/c.txt"));
  EXPECT_FALSE(fs::exists(root / "docs"));
  EXPECT_FALSE(fs::exists(root / "gone"));
}

// Nothing outside the workspace goes: a link is removed as a link, and a
// folder swapped for a link while the prune runs cannot redirect it.
TEST(RestoreAndPrune, NothingOutsideTheWorkspaceIsRemoved) {
  // `plant` prepares the tree before the prune and `swap` runs from the prune's hook; a row leaves
  // the one it does not need empty.
  struct Case {
    const char* name;
    std::function<void(const fs::path& root, const fs::path& outside)> plant;
    std::function<void(const fs::path& root, const fs::path& outside, const fs::path& relative)> swap;
  };
  const std::vector<Case> cases = {
      {"a link to an outside folder",
       [](const fs::path& root, const fs::path& outside) {
         fs::create_directories(root / "gone");
         fs::create_directory_symlink(outside / "deep", root / "gone" / "link");
       },
       {}},
      {"a folder swapped for a link while its folder is pruned", {},
       [](const fs::path& root, const fs::path& outside, const fs::path& relative) {
         // Waits until the prune reaches gone/deep, then makes "gone" lead outside. From there,
         // removing by full path would hit the outside deep/x.txt.
         if (relative != fs::path("gone/deep")) return;
         fs::rename(root / "gone", root / "moved");
         fs::create_directory_symlink(outside, root / "gone");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir root;
    testing_support::TempDir outside;
    // Both trees hold the same deep/x.txt, so a redirected removal would find a file to delete and
    // show up below.
    put(outside / "deep/x.txt", "theirs");
    put(root / "gone/deep/x.txt", "mine");
    if (c.plant) c.plant(root.path(), outside.path());
    const auto hook = [&](const fs::path& relative) {
      if (c.swap) c.swap(root.path(), outside.path(), relative);
    };
    // The temporary descriptor stays open until the call returns. With an empty keep list, every
    // planted file is up for removal.
    ASSERT_TRUE(workspace::prune_workspace_files(opened(root.path()).get(), {}, hook));
    EXPECT_EQ(slurp(outside / "deep/x.txt"), "theirs");
    // After the swap the prune must still empty the folder it was working in, now under "moved".
    // The first row never creates that folder.
    EXPECT_FALSE(fs::exists(root / "moved/deep/x.txt"));
  }
}

}  // namespace
}  // namespace varnex::sync
