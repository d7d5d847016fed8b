// The session's own state files (the record, the lock, the revisions and the
// journal start-up reads, the package description) are reached only through
// the workspace's `.varnex` opened without following a link: with `.varnex`
// swapped for a link to an outside folder of the same files, before a step
// or between two, nothing outside is written or read.
#include <fcntl.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "session/file_io.hpp"
#include "session/recovery.hpp"
#include "session/session_files.hpp"
#include "session/state_folder.hpp"
#include "swapped_state_folder.hpp"
#include "files/stale_temp_file.hpp"
#include "files/unique_fd.hpp"

namespace varnex::session {
namespace {

namespace fs = std::filesystem;
using testing_support::put;
using testing_support::SessionFixture;
using testing_support::slurp;
using testing_support::SwappedStateFolder;

void join_plain(SessionFixture& fx) {
  fx.core.state.set_app_data(fx.app_data());
  fx.core.state.mark_initialized();
  fx.core.state.update([&](SessionFields& f) {
    f.status = SessionStatus::joined;
    f.platform_session_id = "s1";
  });
}

TEST(StateFolderLink, WritersAndReadersRefuseIt) {
  struct Case {
    const char* name;
    std::function<Result<void>(SessionFixture&)> step;
  };
  const Case cases[] = {
      {"persist_session", [](SessionFixture& fx) { return persist_session(fx.core.state); }},
      {"write_lock_file", [](SessionFixture& fx) { return write_lock_file(fx.core.state, "s1"); }},
      {"read_package_description",
       [](SessionFixture& fx) -> Result<void> {
         auto read = read_package_description(fx.workspace());
         if (!read) return fail(read.error());
         ADD_FAILURE() << "read " << *read;
         return {};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionFixture fx;
    join_plain(fx);
    SwappedStateFolder swapped(fx.workspace(), fx.app_data() / "outside");
    swapped.swap();
    auto done = c.step(fx);
    ASSERT_FALSE(done);
    EXPECT_EQ(error_message(done.error()), SwappedStateFolder::refusal());
    swapped.expect_outside_unchanged();
    // Nothing else is written for it either: the pointer waits for the record.
    EXPECT_FALSE(fs::exists(fx.sessions() / "active.json"));
  }
}

// Swapped between two writes of one session: the second fails, the first's
// files stay in the real folder, the outside is untouched.
TEST(StateFolderLink, SwappedBetweenTwoWrites) {
  SessionFixture fx;
  join_plain(fx);
  ASSERT_TRUE(persist_session(fx.core.state));
  ASSERT_TRUE(write_lock_file(fx.core.state, "s1"));
  SwappedStateFolder swapped(fx.workspace(), fx.app_data() / "outside");
  swapped.swap();
  EXPECT_FALSE(persist_session(fx.core.state));
  EXPECT_FALSE(write_lock_file(fx.core.state, "s1"));
  remove_lock_file(fx.core.state, "s1");
  swapped.expect_outside_unchanged();
  EXPECT_TRUE(fs::exists(swapped.aside() / "lock"));
  EXPECT_TRUE(fs::exists(swapped.aside() / "session.json"));
}

// Start-up reads the pointer's session through its state folder: an
// outside record, revisions, lock and journal behind a link are never read
// (the session is not resumed from them) and never written (no lock taken
// there).
TEST(StateFolderLink, StartupNeverResumesFromBehindALink) {
  SessionFixture fx;
  put(fx.sessions() / "active.json", R"({"session_id":"s1"})");
  SwappedStateFolder swapped(fx.workspace(), fx.app_data() / "outside");
  swapped.swap();
  fx.init();
  EXPECT_EQ(recovery_status(fx.core.recovery), R"({"kind":"workspace_missing","session_id":"s1"})");
  EXPECT_EQ(fx.core.state.snapshot_session().status, SessionStatus::idle);
  EXPECT_TRUE(fx.core.state.copy().revisions.empty());
  swapped.expect_outside_unchanged();
}

// The opener's own texts: a link and a file in the folder's place, and a
// missing folder made when asked.
TEST(StateFolder, OpenerTexts) {
  SessionFixture fx;
  fs::create_directories(fx.workspace());
  put(fx.workspace() / ".varnex", "a file");
  auto file = open_state_folder(fx.workspace(), MissingStateFolder::create);
  ASSERT_FALSE(file);
  EXPECT_EQ(error_message(file.error()), "io error: the workspace's .varnex is a file, not a folder");
  fs::remove(fx.workspace() / ".varnex");
  EXPECT_EQ(open_state_folder(fx.workspace()).error(), io_error_from_errno(ENOENT));
  auto if_there = open_state_folder_if_there(fx.workspace());
  ASSERT_TRUE(if_there);
  EXPECT_FALSE(*if_there);
  ASSERT_TRUE(open_state_folder(fx.workspace() / "deeper", MissingStateFolder::create));
  EXPECT_TRUE(fs::is_directory(fx.workspace() / "deeper" / ".varnex"));
}

// A temporary a live writer holds (its open file description lock) stays
// when a resumed session clears the leftovers; one nobody holds goes.
TEST(StaleTemporaries, OnlyTheOnesNoWriterHoldsGo) {
  SessionFixture fx;
  put(fx.sessions() / "active.json", R"({"session_id":"s1"})");
  put(fx.workspace() / ".varnex" / "session.json",
      R"({"owner_id":"user-1","platform_session_id":"s1","status":"active","consent_accepted":true,)"
      R"("server_revision":1,"saved_at":"t"})");
  put(fx.workspace() / ".varnex" / "revs.json", "{}");
  const fs::path held_path = fx.workspace() / ".varnex" / "0f8fad5b-d9cb-469f-a165-70867728950e.json.tmp";
  const fs::path left_path = fx.workspace() / ".varnex" / "sync-journal.json.tmp";
  put(held_path, "a save under way");
  put(left_path, "a save that was killed");
  // The writer's lock, as the workspace writer and the atomic writer hold it.
  const UniqueFd writer(::open(held_path.c_str(), O_RDWR | O_CLOEXEC));
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(writer.get(), F_OFD_SETLK, &lock), 0);
  fx.init();
  ASSERT_NE(recovery_status(fx.core.recovery).find("resume_active"), std::string::npos) << recovery_status(fx.core.recovery);
  EXPECT_EQ(slurp(held_path), "a save under way");
  EXPECT_FALSE(fs::exists(left_path));
}

// A temporary's name that no longer holds the file opened is left: the
// removal takes only a name that is still that file, and never a link.
TEST(StaleTemporaries, ALinkInATemporarysPlaceStays) {
  testing_support::TempDir dir;
  put(dir / "outside", "outside");
  fs::create_symlink(dir / "outside", dir / "x.json.tmp");
  const UniqueFd folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  remove_stale_temp_files_in(folder.get());
  EXPECT_TRUE(fs::is_symlink(dir / "x.json.tmp"));
  EXPECT_EQ(slurp(dir / "outside"), "outside");
}

}  // namespace
}  // namespace varnex::session
