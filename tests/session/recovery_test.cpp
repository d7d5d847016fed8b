/*
 * Starts the session module over data folders laid out by hand and checks what it restores. Most
 * tests arrange files under a fresh fixture, run init(), then compare the recovery answer as exact
 * JSON text along with the session state left in memory. Where another client matters, a forked
 * child holds real kernel locks, so it has to be in place before init() and gone before a retry
 * can succeed. The tests that ask again pass the whole core to recovery_status, since a lock that
 * has come free then leads to the session being restored.
 */
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include <cstdlib>

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "support/bind_mount.hpp"
#include "session/recovery.hpp"
#include "session/session_files.hpp"

namespace varnex::session {
namespace {

namespace fs = std::filesystem;
using testing_support::put;
using testing_support::SessionFixture;
using testing_support::slurp;

// The owner is spliced in as raw JSON, so a name needs its own quotes and null goes in bare. Field
// order and compact spacing matter as well, because the last test compares a stored record with
// this text as a whole. The default owner is the fixture's default user, so a record counts as
// that user's own unless a case changes one of the two.
std::string record(const std::string& status, const std::string& owner = R"("user-1")", std::uint64_t rev = 6) {
  return R"({"owner_id":)" + owner + R"(,"platform_session_id":"s1","status":")" + status +
         R"(","title":"T","organization":"O","duration_minutes":60,"started_at":"a","ends_at":"b",)"
         R"("consent_accepted":true,"consent_policy_version":"v2","server_revision":)" +
         std::to_string(rev) + R"(,"saved_at":"t"})";
}

// A complete tree of a session left by an earlier run.
void lay_out(SessionFixture& fx, const std::string& status) {
  // The id in the pointer, the fixture's default workspace name and the record's
  // platform_session_id must agree on s1. No journal and no lock are written here; a case that
  // needs them adds them afterwards.
  put(fx.sessions() / "active.json", R"({"session_id":"s1"})");
  put(fx.workspace() / ".varnex" / "session.json", record(status));
  // The zero for BRIEF.md is deliberate test data: a revision of 0 has to come back as an entry,
  // not be dropped as if it were unset.
  put(fx.workspace() / ".varnex" / "revs.json", R"({"BRIEF.md":0,"a.py":3})");
}

// One starting situation and its outcome. arrange runs before init() and may change the files, the
// signed-in user or both; status_json is compared as text, so key order and spacing count.
struct Row {
  std::string name;
  std::function<void(SessionFixture&)> arrange;
  std::string status_json;
  SessionStatus session_after;
};

TEST(StartupRecovery, DecisionTable) {
  const Row rows[] = {
      {"first run", [](SessionFixture&) {}, R"({"kind":"none"})", SessionStatus::idle},
      {"pointer not JSON", [](SessionFixture& fx) { put(fx.sessions() / "active.json", "{"); }, R"({"kind":"none"})",
       SessionStatus::idle},
      {"empty session id", [](SessionFixture& fx) { put(fx.sessions() / "active.json", R"({"session_id":""})"); },
       R"({"kind":"none"})", SessionStatus::idle},
      {"pointer to a deleted workspace",
       [](SessionFixture& fx) { put(fx.sessions() / "active.json", R"({"session_id":"gone"})"); },
       R"({"kind":"workspace_missing","session_id":"gone"})", SessionStatus::idle},
      {"pointer id not a plain name",
       [](SessionFixture& fx) { put(fx.sessions() / "active.json", R"({"session_id":".."})"); },
       R"({"kind":"workspace_missing","session_id":".."})", SessionStatus::idle},
      {"damaged record",
       [](SessionFixture& fx) {
         lay_out(fx, "active");
         put(fx.workspace() / ".varnex" / "session.json", R"({"status":"active"})");
       },
       R"({"kind":"workspace_missing","session_id":"s1"})", SessionStatus::idle},
      {"idle record", [](SessionFixture& fx) { lay_out(fx, "idle"); }, R"({"kind":"none"})", SessionStatus::idle},
      {"record without owner",
       [](SessionFixture& fx) {
         // The owner null is passed without quotes and becomes a JSON null. The fixture is still
         // signed in as user-1, so the missing owner is the only thing that keeps this record from
         // being resumed.
         lay_out(fx, "active");
         put(fx.workspace() / ".varnex" / "session.json", record("active", "null"));
       },
       R"({"kind":"none"})", SessionStatus::idle},
      {"signed out",
       [](SessionFixture& fx) {
         // The fixture's user source reads this field when it is called, so clearing it before
         // init() is enough to start signed out.
         lay_out(fx, "active");
         fx.user.reset();
       },
       R"({"kind":"none"})", SessionStatus::idle},
      {"another user",
       [](SessionFixture& fx) {
         lay_out(fx, "active");
         fx.user = "user-2";
       },
       R"({"kind":"none"})", SessionStatus::idle},
      {"no revs.json",
       [](SessionFixture& fx) {
         lay_out(fx, "active");
         fs::remove(fx.workspace() / ".varnex" / "revs.json");
       },
       R"({"kind":"workspace_missing","session_id":"s1"})", SessionStatus::idle},
      {"active without journal", [](SessionFixture& fx) { lay_out(fx, "active"); },
       R"({"kind":"resume_active","unsynced_paths":[],"server_revision":6})", SessionStatus::active},
      {"active with texts and numbers in dirty_paths",
       [](SessionFixture& fx) {
         // The number between the two texts is dropped and the rest keeps the journal's order:
         // ["b",1,"a"] is reported as b, then a, unsorted.
         lay_out(fx, "active");
         put(fx.workspace() / ".varnex" / "sync-journal.json", R"({"dirty_paths":["b",1,"a"],"attempts":null})");
       },
       R"({"kind":"resume_active","unsynced_paths":["b","a"],"server_revision":6})", SessionStatus::active},
      {"joined", [](SessionFixture& fx) { lay_out(fx, "joined"); }, R"({"kind":"resume_joined"})",
       SessionStatus::joined},
      {"submitted", [](SessionFixture& fx) { lay_out(fx, "submitted"); }, R"({"kind":"resume_joined"})",
       SessionStatus::submitted},
      {"unknown status", [](SessionFixture& fx) { lay_out(fx, "paused"); }, R"({"kind":"resume_joined"})",
       SessionStatus::idle},
      {"active whose state folder cannot be written",
       [](SessionFixture& fx) {
         // A folder with something in it stands at the lock's name. It can neither be opened for
         // writing as a file nor be removed by a plain unlink or rmdir, so the lock cannot be
         // taken and the session stays idle.
         lay_out(fx, "active");
         fs::create_directories(fx.workspace() / ".varnex" / "lock" / "x");
       },
       R"({"kind":"none"})", SessionStatus::idle},
  };
  // Each row gets its own fixture, and with it its own temporary folder and state, so no row sees
  // files or a restored session from the row before.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SessionFixture fx;
    row.arrange(fx);
    fx.init();
    EXPECT_EQ(recovery_status(fx.core.recovery), row.status_json);
    EXPECT_EQ(fx.core.state.snapshot_session().status, row.session_after);
  }
}

TEST(StartupRecovery, ResumedActiveSessionTakesItsStateLockAndPhase) {
  struct Case {
    std::string journal;
    SyncPhase phase;
  };
  // Unsynced paths alone give saved_local, and a conflict revision beside them turns that into
  // conflict. A null attempts gives synced even though a path is listed, while the table above
  // still expects the paths of a journal with a null attempts to be reported.
  const Case cases[] = {
      {"", SyncPhase::synced},
      {"not json", SyncPhase::synced},
      {R"({"dirty_paths":["a.py"]})", SyncPhase::saved_local},
      {R"({"dirty_paths":["a.py"],"conflict_server_rev":9})", SyncPhase::conflict},
      {R"({"dirty_paths":["a.py"],"attempts":null})", SyncPhase::synced},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.journal);
    SessionFixture fx;
    lay_out(fx, "active");
    // A lock of a process long gone.
    put(fx.workspace() / ".varnex" / "lock", R"({"pid":999999999,"started_at":"2020-01-01T00:00:00+00:00","app_version":"0.2.1"})");
    // With an empty text no file is written, so such a case tests a missing journal and not an
    // empty one.
    if (!c.journal.empty()) put(fx.workspace() / ".varnex" / "sync-journal.json", c.journal);
    fx.init();
    EXPECT_EQ(fx.core.sync.phase(), c.phase);
    // The old lock's text named pid 999999999; finding our own pid shows that the start took the
    // lock and rewrote the file, not merely that it ignored what was there.
    auto lock = testing_support::read_lock(fx.workspace() / ".varnex" / "lock");
    ASSERT_TRUE(lock);
    EXPECT_EQ(lock->pid, static_cast<std::uint32_t>(::getpid()));
    auto fields = fx.core.state.copy();
    EXPECT_EQ(fields.workspace_root, fx.workspace());
    EXPECT_EQ(fields.revisions, (RevisionMap{{"BRIEF.md", 0}, {"a.py", 3}}));
    EXPECT_EQ(fields.server_revision, 6u);
    EXPECT_EQ(fields.consent_policy_version, "v2");
  }
}

TEST(StartupRecovery, LiveLockIsReportedAndNothingRestored) {
  SessionFixture fx;
  lay_out(fx, "active");
  // The holder comes after lay_out and before init(): its constructor returns only once the child
  // has the locks, so the start cannot win a race against it.
  testing_support::LiveLockHolder holder(fx.workspace() / ".varnex" / "lock");
  fx.init();
  EXPECT_EQ(recovery_status(fx.core.recovery), R"({"kind":"locked","pid":)" + std::to_string(holder.pid()) + "}");
  EXPECT_EQ(fx.core.state.snapshot_session().status, SessionStatus::idle);
  // Comparing the whole text shows that the refused start left the holder's file unwritten.
  EXPECT_EQ(slurp(fx.workspace() / ".varnex" / "lock"), holder.lock_text());
}

// The lock's name replaced while its holder runs: the session is still
// locked, joined and active alike, and nothing is restored.
TEST(StartupRecovery, AReplacedLockNameIsStillLocked) {
  for (const char* status : {"active", "joined"}) {
    for (const auto& replaced : testing_support::kLockReplacements) {
      SCOPED_TRACE(std::string(status) + ", " + replaced.name);
      SessionFixture fx;
      lay_out(fx, status);
      const auto lock = fx.workspace() / ".varnex" / "lock";
      // The order matters: the child locks the original file and the state folder first, and only
      // then does the name change. Its file lock stays with the file that lost the name, while its
      // lock on the folder is still where a new client looks.
      testing_support::LiveLockHolder holder(lock);
      testing_support::replace_lock(lock, replaced.how);
      fx.init();
      // Only the copy is a regular file with the holder's text at the lock's name. For a holder
      // with pid 4321 the copy is reported as 4321, while the link and the FIFO give 0, the link
      // even though it leads to a file naming 4321.
      const std::string pid = replaced.how == testing_support::ReplacedLock::copy ? std::to_string(holder.pid()) : "0";
      EXPECT_EQ(recovery_status(fx.core.recovery), R"({"kind":"locked","pid":)" + pid + "}");
      EXPECT_EQ(fx.core.state.snapshot_session().status, SessionStatus::idle);
    }
  }
}

// A backup restore moves the state folder of a running client away and
// puts a copy back (`cp -a`): the copy holds no lock of that client, but a
// client starting now is still refused while the first lives, so only one
// writes the session; once the first has ended the copy is taken up.
TEST(StartupRecovery, AStateFolderMovedAwayAndCopiedBackIsStillLocked) {
  SessionFixture fx;
  lay_out(fx, "active");
  const fs::path state = fx.workspace() / ".varnex";
  // The running client: another process that took the session's lock as a
  // start does, and holds it while it lives.
  testing_support::ForkedHolder first([&] {
    // Allocated and never deleted, because a state's locks go when the state goes; the client has
    // to outlive this call and keep them until the child is killed.
    auto* client = new SessionState(fx.clock);
    client->set_app_data(fx.app_data());
    return write_lock_file(*client, "s1").has_value();
  });
  // A rename keeps the same folder and files, so the child's kernel locks move away with them. The
  // copy made next consists of new files with the same text and none of those locks.
  fs::rename(state, fx.workspace() / ".varnex.moved");
  ASSERT_EQ(std::system(("cp -a '" + (fx.workspace() / ".varnex.moved").string() + "' '" + state.string() + "'").c_str()),
            0);
  // Checks the setup: the copied text still names the first client, which is the pid the refusal
  // is expected to report.
  ASSERT_EQ(testing_support::read_lock(state / "lock")->pid, static_cast<std::uint32_t>(first.pid()));

  fx.init();
  EXPECT_EQ(recovery_status(fx.core), R"({"kind":"locked","pid":)" + std::to_string(first.pid()) + "}");
  EXPECT_EQ(fx.core.state.snapshot_session().status, SessionStatus::idle);
  EXPECT_EQ(testing_support::read_lock(state / "lock")->pid, static_cast<std::uint32_t>(first.pid()));

  // Kills the child and waits for it, so its locks are gone before the question is asked again.
  first.end();
  EXPECT_EQ(recovery_status(fx.core), R"({"kind":"resume_active","unsynced_paths":[],"server_revision":6})");
  EXPECT_EQ(testing_support::read_lock(state / "lock")->pid, static_cast<std::uint32_t>(::getpid()));
  remove_lock_file(fx.core.state, "s1");
}

// Asked again while the answer is `locked`, the lock is tried again: still
// locked while its holder lives (with the holder of now), and once it has
// ended the session is taken up as at a start.
TEST(StartupRecovery, AskingAgainGetsInOnceTheHolderHasEnded) {
  SessionFixture fx;
  lay_out(fx, "active");
  put(fx.workspace() / ".varnex" / "sync-journal.json", R"({"dirty_paths":["a.py"]})");
  const auto lock = fx.workspace() / ".varnex" / "lock";
  std::optional<testing_support::LiveLockHolder> holder(std::in_place, lock);
  fx.init();
  const std::string first = R"({"kind":"locked","pid":)" + std::to_string(holder->pid()) + "}";
  EXPECT_EQ(recovery_status(fx.core), first);
  holder.reset();
  // The second holder takes its locks without waiting and its constructor throws if it cannot, so
  // the first must be gone by now; reset() waits for that.
  testing_support::LiveLockHolder next(lock);
  EXPECT_EQ(recovery_status(fx.core), R"({"kind":"locked","pid":)" + std::to_string(next.pid()) + "}");
  EXPECT_EQ(fx.core.state.snapshot_session().status, SessionStatus::idle);

  next.end();
  EXPECT_EQ(recovery_status(fx.core), R"({"kind":"resume_active","unsynced_paths":["a.py"],"server_revision":6})");
  EXPECT_EQ(fx.core.state.snapshot_session().status, SessionStatus::active);
  // The retry restores the journal too, not only the session: the one unsynced path gives
  // saved_local, as it would at a start.
  EXPECT_EQ(fx.core.sync.phase(), SyncPhase::saved_local);
  EXPECT_EQ(testing_support::read_lock(lock)->pid, static_cast<std::uint32_t>(::getpid()));
  // Decided: asked again, the same answer.
  EXPECT_EQ(recovery_status(fx.core), R"({"kind":"resume_active","unsynced_paths":["a.py"],"server_revision":6})");
  remove_lock_file(fx.core.state, "s1");
}

// A session joined since the answer `locked` is left as it is by asking
// again.
TEST(StartupRecovery, AskingAgainLeavesASessionJoinedSince) {
  SessionFixture fx;
  lay_out(fx, "active");
  const auto lock = fx.workspace() / ".varnex" / "lock";
  testing_support::LiveLockHolder holder(lock);
  const std::string locked = R"({"kind":"locked","pid":)" + std::to_string(holder.pid()) + "}";
  fx.init();
  fx.core.state.update([](SessionFields& f) {
    f.status = SessionStatus::joined;
    f.platform_session_id = "s2";
  });
  // With the holder gone the lock is free, so the session joined in the meantime is the only thing
  // left that can stop the retry from restoring s1. The earlier answer stands, with the pid of the
  // ended holder.
  holder.end();
  EXPECT_EQ(recovery_status(fx.core), locked);
  EXPECT_EQ(fx.core.state.copy().platform_session_id, "s2");
}

// An active session whose state folder cannot be written (a disk remounted
// read-only) is not taken up, and what needs the session says which folder
// and why, not "no active session".
TEST(StartupRecovery, AStateFolderThatCannotBeWrittenIsNamed) {
  SessionFixture fx;
  lay_out(fx, "active");
  const auto varnex = fx.workspace() / ".varnex";
  // Binding the folder onto itself makes it a mount of its own, so it alone can be made read-only
  // while the rest of the temporary tree stays writable. The files are laid out before this, as
  // they could not be written afterwards.
  VARNEX_BIND_MOUNT_OR_SKIP(mount, varnex, varnex);
  // With MS_BIND the remount changes the flags of this one mount and not of the file system
  // beneath it. A read-only mount also stops root, which permission bits would not.
  if (::mount(nullptr, varnex.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
    VARNEX_SKIP_UNLESS_CI("no read-only remount: " << std::strerror(errno));
  }
  fx.init();
  EXPECT_EQ(recovery_status(fx.core), R"({"kind":"none"})");
  EXPECT_EQ(fx.core.state.snapshot_session().status, SessionStatus::idle);
  auto needed = fx.core.state.require_active_session();
  ASSERT_FALSE(needed);
  EXPECT_EQ(error_message(needed.error()), "io error: the workspace's .varnex folder " + varnex.string() +
                                               " cannot be written: Read-only file system (os error 30); make it "
                                               "writable again, then try again");
}

// A negative number, a number given as text and an array in place of an object each cost only the
// revisions: the joined session is still restored. A missing revs.json is another matter, and the
// table expects workspace_missing for it.
TEST(StartupRecovery, DamagedRevisionsGiveAnEmptyMap) {
  for (const char* revs : {R"({"a":-1})", R"({"a":"3"})", "[1]"}) {
    SessionFixture fx;
    lay_out(fx, "joined");
    put(fx.workspace() / ".varnex" / "revs.json", revs);
    fx.init();
    EXPECT_EQ(fx.core.state.snapshot_session().status, SessionStatus::joined) << revs;
    EXPECT_TRUE(fx.core.state.copy().revisions.empty()) << revs;
  }
}

// Every field of a stored record comes back after a restart, the page sees
// them, and the record is stored again as it was read.
TEST(StartupRecovery, EveryFieldOfTheRecordComesBackAndIsStoredAgain) {
  SessionFixture fx;
  lay_out(fx, "joined");
  fx.init();
  // The page's text has no policy version and no server revision, so those two are read from the
  // state below. scenario_id repeats the title, as the stored record has no such field.
  EXPECT_EQ(session_status(fx.core.state),
            R"({"status":"joined","platform_session_id":"s1","title":"T","organization":"O",)"
            R"("duration_minutes":60,"ends_at":"b","started_at":"a","consent_accepted":true,)"
            R"("scenario_id":"T","scenario_version":null})");
  const auto fields = fx.core.state.copy();
  EXPECT_EQ(fields.consent_policy_version, "v2");
  EXPECT_EQ(fields.server_revision, 6u);

  ASSERT_TRUE(persist_session(fx.core.state));
  auto stored = json::read_json<SessionRecord>(slurp(fx.workspace() / ".varnex" / "session.json"));
  ASSERT_TRUE(stored) << stored.error().display();
  // Storing sets a new save time, so it is put back to the fixed value before the texts are
  // compared. The record is read and written out again because the stored file is spaced
  // differently from the compact text of record().
  stored->saved_at = "t";
  EXPECT_EQ(json::to_json_text(*stored), record("joined"));
}

}  // namespace
}  // namespace varnex::session
