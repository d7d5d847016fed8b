/*
 * Drives write_file, read_file and list_files on an activated session with a workspace folder on
 * disk, then compares the replies with what the disk and the session state hold. A save carries a
 * path, the text and the revision its caller last saw; on a match the file is replaced, its
 * revision rises by one, its path is marked dirty and an event is logged. A stale revision or a
 * refused path leaves the file as it was. Files planted with put skip all this and so stand at
 * revision 0. The last two tests build their own session, one to change its status and one to call
 * through the command table.
 */
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "files/atomic_file.hpp"
#include <sys/stat.h>

#include <optional>

#include "../session/fixture.hpp"
#include "diagnostics/ipc_error.hpp"
#include "support/fifo.hpp"
#include "diagnostics/recent_errors.hpp"
#include "command/command_row.hpp"
#include "command/recording_app_handle.hpp"
#include "util/sha256.hpp"
#include "events/event_log.hpp"
#include "workspace/workspace_files.hpp"
#include "workspace/workspace_path.hpp"

namespace varnex::workspace {
namespace {

namespace fs = std::filesystem;
using testing_support::put;
using testing_support::SessionFixture;
using testing_support::slurp;

// The session is activated in the constructor because the commands refuse to work in other states.
// GoogleTest builds a new fixture for each test, so revisions start from 0 every time; rev in
// write is the revision the caller believes is current.
struct Workspace : ::testing::Test {
  SessionFixture fx;
  Workspace() { fx.activate(); }
  Result<WorkspaceFileContent> write(const std::string& path, const std::string& content, std::uint64_t rev) {
    return write_file(fx.core, WriteRequest{path, content, rev});
  }
};

// Traces one file: a save with 0 gives revision 1, a second save with 0 is refused because the
// stored number is now 1, and a save with 1 gives 2. The refused text "lost" must not reach the
// disk.
TEST_F(Workspace, NewFileThenStaleSave) {
  auto first = write("src/app/main.py", "print(1)\n", 0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->rev, 1u);
  EXPECT_EQ(slurp(fx.workspace() / "src/app/main.py"), "print(1)\n");
  auto stale = write("src/app/main.py", "lost", 0);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error(), AppError::revision_conflict(0, 1));
  EXPECT_EQ(error_message(stale.error()), "revision conflict: expected rev 0, server rev 1");
  // The two numbers of the conflict also travel as fields of their own, so a caller need not parse
  // them out of the message: expected_rev is what was sent, actual_rev is what is stored.
  auto reply = into_ipc_error(stale.error(), nullptr);
  EXPECT_EQ(reply["expected_rev"], 0);
  EXPECT_EQ(reply["actual_rev"], 1);
  EXPECT_EQ(slurp(fx.workspace() / "src/app/main.py"), "print(1)\n");
  EXPECT_EQ(write("src/app/main.py", "print(2)\n", 1)->rev, 2u);
}

TEST_F(Workspace, StaleRevisionIsCheckedBeforeThePath) {
  // Gives a forbidden path a stored revision of 3, so that a save with 0 is wrong in two ways at
  // once. The revision conflict has to win; with no stored revision the same path answers
  // PathEscape, as the next test shows.
  ASSERT_TRUE(fx.core.state.set_file_revision("../x", 3));
  EXPECT_EQ(write("../x", "", 0).error().kind(), ErrorKind::RevisionConflict);
}

TEST_F(Workspace, PathRefusals) {
  // Two dots are refused wherever they stand in the text: "a..b.txt" has no parent step and
  // "a/../b" would stay inside the workspace, yet both are turned down. A colon is refused in the
  // same way, as are both kinds of leading slash.
  const char* refused[] = {"", "/x", "\\x", "C:x", "x:y", "../x", "a..b.txt", "a/../b"};
  for (const char* path : refused) {
    EXPECT_EQ(write(path, "x", 0).error().kind(), ErrorKind::PathEscape) << path;
    EXPECT_EQ(read_file(fx.core, path).error().kind(), ErrorKind::PathEscape) << path;
  }
  // The state folder may be read (the page reads its milestones there), never written.
  for (const char* path : {".varnex/lock", ".varnex\\revs.json", ".varnex"}) {
    EXPECT_EQ(write(path, "x", 0).error().kind(), ErrorKind::PathEscape) << path;
    EXPECT_NE(read_file(fx.core, path).error().kind(), ErrorKind::PathEscape) << path;
  }
  // A deeper folder of that name is never sent either, so nothing is saved
  // into one: the save would answer ok for a file no push carries.
  for (const char* path : {"sub/.varnex/x", "a/b/.varnex/c/d.txt", "sub\\.varnex\\x"}) {
    EXPECT_EQ(write(path, "x", 0).error().kind(), ErrorKind::PathEscape) << path;
    EXPECT_FALSE(fs::exists(fx.workspace() / "sub" / ".varnex")) << path;
  }
  // The explicit length of 3 keeps the zero byte in the string. Built from the bare literal, the
  // path would end at "a", which is an allowed name, and the check would test nothing.
  EXPECT_EQ(write(std::string("a\0b", 3), "x", 0).error().kind(), ErrorKind::PathEscape);
  // A file of that name is a file like any other, and so is a near name.
  EXPECT_TRUE(write("docs/.varnex", "x", 0));
  EXPECT_TRUE(write(".varnexrc", "x", 0));
}

// The root's brief is never sent: a save of it is refused, whatever the
// spelling, with the brief, its revision and the journal as they were; a
// brief in a folder is the candidate's file and is saved.
TEST_F(Workspace, TheRootBriefIsNotSaved) {
  put(fx.workspace() / "BRIEF.md", "# The brief\n");
  for (const char* path : {"BRIEF.md", "./BRIEF.md", "BRIEF.md/"}) {
    SCOPED_TRACE(path);
    // Revision 0 is the current one for a brief that was never saved, so the refusal comes from
    // the name and not from a conflict.
    auto refused = write(path, "edited", 0);
    ASSERT_FALSE(refused);
    EXPECT_EQ(error_message(refused.error()),
              "execution error: BRIEF.md is the scenario's brief and is never sent with your work, so it cannot be "
              "changed; write your notes in another file");
    EXPECT_EQ(slurp(fx.workspace() / "BRIEF.md"), "# The brief\n");
    EXPECT_EQ(read_file(fx.core, path)->rev, 0u);
    EXPECT_TRUE(fx.core.sync.load().dirty_paths.empty());
    EXPECT_EQ(fx.core.sync.phase(), SyncPhase::synced);
  }
  // Only the exact name at the root is reserved: the same name inside a folder, or the lower-case
  // spelling at the root, is saved and marked dirty.
  for (const char* path : {"docs/BRIEF.md", "brief.md"}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(write(path, "mine", 0));
    const auto dirty = fx.core.sync.load().dirty_paths;
    // Searches the list instead of comparing all of it, because the path saved in the first round
    // is still dirty in the second.
    EXPECT_NE(std::find(dirty.begin(), dirty.end(), path), dirty.end());
  }
}

// Every spelling of one file is one revision key: a stale save through an
// alias meets its conflict instead of overwriting newer work.
TEST_F(Workspace, AliasesOfOneFileShareItsRevision) {
  // The first string of each row is the spelling used as the key; the others must reduce to it by
  // dropping "." steps, doubled or trailing slashes, and by reading a backslash as a slash.
  const std::vector<std::pair<std::string, std::vector<std::string>>> files = {
      {"a.txt", {"./a.txt", "a.txt/", "./a.txt/."}},
      {"src/a", {"src//a", "./src/./a", "src\\a"}},
      {"src/m.py", {"src\\m.py", "src/\\m.py"}},
  };
  for (const auto& [path, aliases] : files) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(write(path, "first", 0));
    std::uint64_t rev = 1;
    for (const auto& alias : aliases) {
      SCOPED_TRACE(alias);
      // Each alias first tries the stale 0 and must meet the number left by the spelling before
      // it. For a.txt, the three aliases meet 1, 2 and 3, and the last save leaves 4.
      auto stale = write(alias, "lost", 0);
      ASSERT_FALSE(stale);
      EXPECT_EQ(stale.error(), AppError::revision_conflict(0, rev));
      EXPECT_EQ(read_file(fx.core, alias)->rev, rev);
      auto saved = write(alias, "again", rev);
      ASSERT_TRUE(saved) << error_message(saved.error());
      EXPECT_EQ(saved->rev, ++rev);
      // The reply repeats the spelling the caller sent, although the revision is kept under the
      // reduced one.
      EXPECT_EQ(saved->path, alias);
    }
    EXPECT_EQ(slurp(fx.workspace() / path), "again");
  }
  // Looks in the stored file itself: eight saves per spelling group would still pass above if an
  // alias had left a second key behind, so exactly three keys may remain.
  auto revs = session::parse_revisions_file(slurp(fx.workspace() / ".varnex" / "revs.json"));
  ASSERT_TRUE(revs);
  std::vector<std::string> keys;
  for (const auto& [key, rev] : *revs) keys.push_back(key);
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"a.txt", "src/a", "src/m.py"}));
  EXPECT_EQ(fx.core.sync.load().dirty_paths, (std::vector<std::string>{"a.txt", "src/a", "src/m.py"}));
}

// The refusal has to look at the reduced path, since a plain prefix test for ".varnex/" would miss
// "./.varnex" and ".\\.varnex". Existing files must keep their content and new.json must not
// appear, while reads through such spellings still work.
TEST_F(Workspace, NoSpellingOfTheStateFolderCanBeWritten) {
  put(fx.workspace() / ".varnex" / "session.json", "keep");
  put(fx.workspace() / ".varnex" / "lock", "keep");
  for (const char* path : {"./.varnex/session.json", ".\\.varnex\\lock", ".varnex//session.json", "./.varnex",
                           ".//.varnex/lock", "./.varnex/new.json"}) {
    EXPECT_EQ(write(path, "x", 0).error().kind(), ErrorKind::PathEscape) << path;
  }
  EXPECT_EQ(slurp(fx.workspace() / ".varnex" / "session.json"), "keep");
  EXPECT_EQ(slurp(fx.workspace() / ".varnex" / "lock"), "keep");
  EXPECT_FALSE(fs::exists(fx.workspace() / ".varnex" / "new.json"));
  put(fx.workspace() / ".varnex" / "milestones.json", "[]");
  for (const char* path : {".varnex/milestones.json", "./.varnex/milestones.json"}) {
    auto read = read_file(fx.core, path);
    ASSERT_TRUE(read) << path << ": " << error_message(read.error());
    EXPECT_EQ(read->content, "[]");
  }
}

// The workspace's path rule refuses only what could leave the workspace;
// any other name is the candidate's to use, however long the path.
TEST_F(Workspace, NamesTheRuleAllowsAreSavedAndRead) {
  // Each round adds 61 characters, so 66 rounds give 4026 and the file name brings it to 4034.
  // With the workspace's own path in front, that comes close to or passes Linux's 4096-byte limit
  // for one path argument, while each folder name stays well below 255 bytes.
  std::string long_path;
  while (long_path.size() < 4000) long_path += std::string(60, 'd') + "/";
  long_path += "deep.txt";
  for (const std::string& path : {std::string("line\nbreak.txt"), std::string("tab\tname.txt"), long_path}) {
    SCOPED_TRACE(path.substr(0, 40));
    auto saved = write(path, "text", 0);
    ASSERT_TRUE(saved) << error_message(saved.error());
    auto read = read_file(fx.core, path);
    ASSERT_TRUE(read) << error_message(read.error());
    EXPECT_EQ(read->content, "text");
  }
}

TEST_F(Workspace, PathsThatNameNoFileGetAClearText) {
  fs::create_directories(fx.workspace() / "sub");
  put(fx.workspace() / "file.txt", "x");
  // The link's target is deliberately absent. A save normally creates missing parent folders, so
  // this one must stop at the link instead of creating "gone" on the far side of it.
  fs::create_directory_symlink(fx.workspace() / "gone", fx.workspace() / "dangling");
  // The message names the part of the path that is in the way, not always the path sent:
  // "dangling/a.txt" is answered with "dangling", and "sub/." with "sub".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {".", "io error: . names the workspace folder itself, not a file"},
      {"./", "io error: ./ names the workspace folder itself, not a file"},
      {"sub/.", "io error: sub is a folder, not a file"},
      {"sub", "io error: sub is a folder, not a file"},
      {"dangling/a.txt", "io error: dangling is a link to a folder that does not exist"},
      {"file.txt/a.txt", "io error: file.txt is a file, not a folder"},
  };
  for (const auto& [path, text] : cases) {
    auto written = write(path, "x", 0);
    ASSERT_FALSE(written) << path;
    EXPECT_EQ(error_message(written.error()), text) << path;
  }
  EXPECT_FALSE(fs::exists(fx.workspace() / "gone"));
}

TEST_F(Workspace, ReadingAPipeNeitherBlocksNorSucceeds) {
  ASSERT_EQ(::mkfifo((fx.workspace() / "pipe").c_str(), 0600), 0);
  // Opening a FIFO for reading normally waits until a writer opens the other end, and none does
  // here. The read therefore runs on a second thread while this one waits for it with a time
  // limit.
  auto read = std::async(std::launch::async, [&] { return read_file(fx.core, "pipe"); });
  ASSERT_EQ(read.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "read_file blocked on a FIFO";
  auto result = read.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(error_message(result.error()), "io error: pipe is not a regular file");
}

TEST_F(Workspace, ASaveKeepsTheFilesPermissionBits) {
  // One mode wider and one equal to the 0600 a new file gets: 0755 shows that the old bits are
  // carried over, and fresh.txt shows what applies when there is no old file.
  const std::vector<std::pair<const char*, mode_t>> cases = {{"run.sh", 0755}, {"private.txt", 0600}};
  for (const auto& [path, mode] : cases) {
    put(fx.workspace() / path, "old");
    fs::permissions(fx.workspace() / path, static_cast<fs::perms>(mode));
    ASSERT_TRUE(write(path, "new", 0)) << path;
    EXPECT_EQ(static_cast<mode_t>(fs::status(fx.workspace() / path).permissions()), mode) << path;
  }
  ASSERT_TRUE(write("fresh.txt", "x", 0));
  EXPECT_EQ(static_cast<mode_t>(fs::status(fx.workspace() / "fresh.txt").permissions()), 0600u);
}

// A save whose state cannot be recorded must not answer success: the file
// would never be pushed, or be pushed from a wrong revision.
TEST_F(Workspace, AStateWriteThatFailsFailsTheSave) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"sync-journal.json", "the dirty mark"},
      {"events.jsonl", "the event"},
  };
  for (const auto& [file, what] : cases) {
    SCOPED_TRACE(what);
    SessionFixture other;
    other.activate();
    // A folder holding an entry now sits where the state file belongs, so it can neither be opened
    // for writing nor replaced by a rename. This works even for root, which permission bits would
    // not stop. Each row breaks its session, hence a fixture of its own.
    fs::create_directories(other.workspace() / ".varnex" / file / "x");
    auto saved = write_file(other.core, WriteRequest{"a.txt", "x", 0});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind(), ErrorKind::Io);
  }
}

TEST_F(Workspace, ReadFailuresAreNotFound) {
  // The bytes 0xff and 0xfe do not occur in valid UTF-8, so this file exists but cannot be
  // returned as text. It gets the same answer as a folder and a missing name, and the message
  // repeats the path as sent.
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

// A file larger than the computer's memory (what `truncate -s 15T` makes:
// no block on the disk, 15 TiB to a reader) is refused by name and size
// before a buffer is made for it.
TEST_F(Workspace, AFileLargerThanMemoryIsRefusedBeforeItIsRead) {
  // 15 shifted by 40 bits is 15 TiB, or 16492674416640 bytes. Growing an empty file to that size
  // leaves a hole, so the test needs a file system with sparse files but almost no disk space.
  constexpr std::uint64_t kSparseBytes = 15ull << 40;
  put(fx.workspace() / "vm" / "disk.img", "");
  fs::resize_file(fx.workspace() / "vm" / "disk.img", kSparseBytes);
  // A precondition of the test: on a computer with more memory than this, the refusal would have
  // no cause.
  ASSERT_LT(file_memory_limit(), kSparseBytes);
  auto read = read_file(fx.core, "vm/disk.img");
  ASSERT_FALSE(read);
  EXPECT_EQ(error_message(read.error()),
            fmt::format("io error: cannot read vm/disk.img: the file is {} bytes, more than this computer's {} bytes "
                        "of memory",
                        kSparseBytes, file_memory_limit()));
}

// Covers a link as the last step and a link as a folder on the way. Reading is refused for both,
// and so is saving through the folder link, since the new file would land outside.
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
  // The three sets are 0644, 0755 and 0600 in octal; the middle one adds the execute bits to the
  // first.
  const fs::perms rw_r_r = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                           fs::perms::others_read;
  const fs::perms rwx_rx_rx = rw_r_r | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  const fs::perms private_rw = fs::perms::owner_read | fs::perms::owner_write;
  const std::vector<Case> cases = {
      {"run.sh", rwx_rx_rx, rwx_rx_rx},
      {"secrets/key.txt", private_rw, private_rw},
      {"new.txt", std::nullopt, private_rw},
  };
  // Fixes the umask so the result does not depend on the shell that started the tests. Under 022 a
  // file created with the usual 0666 would end as 0644, so the 0600 expected for new.txt must come
  // from the save itself.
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
  // The names are chosen so that sorting whole paths by byte differs from sorting folder by
  // folder: "." is 0x2E, "/" is 0x2F and "0" is 0x30, which puts a.txt before a/b and a/b before
  // a0. Capitals come before small letters.
  for (const char* path : {"a0", "a/b", "B.txt", "a.txt", "BRIEF.md", "deep/.varnex/x", "e/empty"}) {
    put(fx.workspace() / path, "12345");
  }
  put(fx.workspace() / ".varnex" / "revs.json", "{}");
  ASSERT_TRUE(fx.core.state.set_file_revision("a/b", 4));
  // The link points back at the workspace itself, so a listing that followed it would find the
  // same files again, level after level.
  fs::create_symlink(fx.workspace(), fx.workspace() / "loop");
  auto listed = list_files(fx.core);
  ASSERT_TRUE(listed);
  std::vector<std::string> paths;
  for (const auto& e : *listed) paths.push_back(e.path);
  // A link is no file of the workspace: a push never follows it, so the
  // tree does not show it (the sync summary names it).
  EXPECT_EQ(paths, (std::vector<std::string>{"B.txt", "BRIEF.md", "a.txt", "a/b", "a0", "e/empty"}));
  // Index 3 is a/b in the order above: its revision is the 4 set by hand, and its size is the five
  // characters of "12345".
  EXPECT_EQ((*listed)[3].rev, 4u);
  EXPECT_EQ((*listed)[3].bytes, 5u);
}

TEST_F(Workspace, SaveMarksDirtyAndLogsTheEvent) {
  // Starts from synced so that the move to saved_local can only come from the save.
  fx.core.sync.set_phase(SyncPhase::synced);
  auto saved = write("é.txt", "héllo", 0);
  ASSERT_TRUE(saved);
  EXPECT_EQ(fx.core.sync.phase(), SyncPhase::saved_local);
  EXPECT_EQ(fx.core.sync.load().dirty_paths, (std::vector<std::string>{"é.txt"}));
  auto reply = events::get_events(fx.core.state, fx.core.seq);
  ASSERT_TRUE(reply);
  auto events = json::read_json<std::vector<Event>>(*reply);
  ASSERT_TRUE(events) << *reply;
  ASSERT_EQ(events->size(), 1u);
  EXPECT_EQ((*events)[0].kind, "file_saved");
  // The size counts bytes, not letters: "héllo" has five letters but é takes two bytes in UTF-8,
  // giving 6. The é in the path stays as it is instead of becoming an escape, both here and in
  // revs.json.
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
    // The status is changed only after activation, so the workspace is already in place and the
    // refusal can come from the status alone. After submission even listing and reading are
    // refused, with a different error than before activation.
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
  register_workspace_commands(table, fx.core);
  RecordingAppHandle app;
  // The handler answers through a callback, and the local reply is returned as soon as the handler
  // does. A command must therefore answer before its handler returns; otherwise the result is
  // empty.
  auto call = [&](const std::string& name, nlohmann::json args) {
    std::optional<CommandReply> reply;
    table.find(name)->handler(CommandRequest(name, CommandPayload(std::move(args)), app,
                                             [&](CommandReply r) { reply = std::move(r); }));
    return reply;
  };
  // The save request travels as an array in the order path, content, revision, whereas read_file
  // takes a named field. The replies are compared as exact text, so the order of their fields is
  // checked too.
  auto written = call("write_file", {{"req", {"a.txt", "x", 0}}});
  ASSERT_TRUE(written);
  EXPECT_EQ(written->body, R"({"path":"a.txt","content":"x","rev":1})");
  EXPECT_EQ(call("list_files", nlohmann::json::object())->body, R"([{"path":"a.txt","rev":1,"bytes":1}])");
  EXPECT_EQ(call("read_file", {{"path", "a.txt"}})->body, R"({"path":"a.txt","content":"x","rev":1})");
}

}  // namespace
}  // namespace varnex::workspace
