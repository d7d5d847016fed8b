#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "support/planted_link.hpp"
#include "session/session_files.hpp"
#include "files/unique_fd.hpp"

namespace varnex::session {
namespace {

namespace fs = std::filesystem;
using testing_support::golden;
using testing_support::put;
using testing_support::SessionFixture;
using testing_support::slurp;

std::string fixed_saved_at(std::string text) {
  return std::regex_replace(text, std::regex(R"("saved_at": "[^"]*")"), R"("saved_at": "SAVED")");
}

void join(SessionFixture& fx, const std::string& id = "s1") {
  fx.core.state.set_app_data(fx.app_data());
  fx.core.state.mark_initialized();
  fx.core.state.update([&](SessionFields& f) {
    f.status = SessionStatus::joined;
    f.platform_session_id = id;
    f.title = "Queue \"fix\"";
    f.duration_minutes = 90;
    f.server_revision = 4;
  });
}

TEST(PersistSession, WritesTheRecordAndThePointer) {
  SessionFixture fx;
  join(fx);
  persist_session(fx.core.state);
  EXPECT_EQ(fixed_saved_at(slurp(fx.workspace() / ".varnex" / "session.json")), golden("session/golden/session.json"));
  EXPECT_EQ(slurp(fx.sessions() / "active.json"), R"({"session_id":"s1"})");
  EXPECT_FALSE(fs::exists(fx.workspace() / ".varnex" / "session.json.tmp"));
}

TEST(PersistSession, NobodySignedInWritesNullOwner) {
  SessionFixture fx;
  fx.user.reset();
  join(fx);
  persist_session(fx.core.state);
  EXPECT_NE(slurp(fx.workspace() / ".varnex" / "session.json").find("\"owner_id\": null,"), std::string::npos);
}

TEST(PersistSession, WritesNothingWithoutAPlainSessionId) {
  for (std::optional<std::string> id : {std::optional<std::string>(), std::optional<std::string>(".."),
                                        std::optional<std::string>("a/b")}) {
    SessionFixture fx;
    fx.core.state.set_app_data(fx.app_data());
    fx.core.state.mark_initialized();
    fx.core.state.update([&](SessionFields& f) { f.platform_session_id = id; });
    persist_session(fx.core.state);
    EXPECT_FALSE(fs::exists(fx.sessions())) << id.value_or("(none)");
  }
}

TEST(PersistSession, FailedReplaceLeavesBothFilesAsTheyWere) {
  SessionFixture fx;
  join(fx);
  persist_session(fx.core.state);
  auto before = slurp(fx.workspace() / ".varnex" / "session.json");
  // A folder where the writers' lock goes: the write fails.
  fs::create_directories(fx.workspace() / ".varnex" / "session.json.lock" / "x");
  put(fx.sessions() / "active.json", R"({"session_id":"older"})");
  fx.core.state.set_server_revision(9);
  persist_session(fx.core.state);
  EXPECT_EQ(slurp(fx.workspace() / ".varnex" / "session.json"), before);
  EXPECT_EQ(slurp(fx.sessions() / "active.json"), R"({"session_id":"older"})");
}

// A link planted where the session writes a file (the record writers' lock,
// the pointer, the session's lock) is removed as an entry: the outside file stays as
// it was and the session's file is its own.
TEST(SessionFiles, APlantedLinkIsNeverWrittenThrough) {
  struct Case {
    const char* name;
    fs::path (*at)(SessionFixture&);       // where the link is planted
    fs::path (*written)(SessionFixture&);  // the session's file in the end
    bool lock = false;                     // written by taking the lock, else by persisting
  };
  const Case cases[] = {
      {"the record writers' lock", [](SessionFixture& fx) { return fx.workspace() / ".varnex" / "session.json.lock"; },
       [](SessionFixture& fx) { return fx.workspace() / ".varnex" / "session.json"; }},
      {"the pointer", [](SessionFixture& fx) { return fx.sessions() / "active.json"; },
       [](SessionFixture& fx) { return fx.sessions() / "active.json"; }},
      {"the lock", [](SessionFixture& fx) { return *lock_file_path(fx.core.state, "s1"); },
       [](SessionFixture& fx) { return *lock_file_path(fx.core.state, "s1"); }, true},
  };
  for (const auto& c : cases) {
    for (const auto kind : testing_support::kPlantedLinks) {
      SCOPED_TRACE(c.name);
      SessionFixture fx;
      join(fx);
      const testing_support::OutsideFile outside(fx.app_data() / "outside" / "victim", kind, c.at(fx));
      if (c.lock) {
        ASSERT_TRUE(write_lock_file(fx.core.state, "s1"));
      } else {
        ASSERT_TRUE(persist_session(fx.core.state));
      }
      outside.expect_untouched(c.written(fx));
    }
  }
}

TEST(SessionRecordReader, AcceptedAndRefusedForms) {
  const std::string tail =
      R"("title":null,"organization":null,"duration_minutes":null,"started_at":null,"ends_at":null,)"
      R"("consent_accepted":false,"consent_policy_version":null,"server_revision":3,"saved_at":"t")";
  struct Case {
    std::string text;
    bool accepted;
  };
  const Case cases[] = {
      {R"({"platform_session_id":"p","status":"active",)" + tail + "}", true},
      {R"({"owner_id":null,"platform_session_id":"p","status":"weird",)" + tail + "}", true},
      {R"(["u","p","active",null,null,null,null,null,false,null,3,"t"])", true},
      {R"(["u","p","active",null,null,null,null,null,false,null,3])", false},
      {R"({"status":"active",)" + tail + "}", false},
      {R"({"platform_session_id":"p",)" + tail + "}", false},
      {R"({"platform_session_id":"p","status":"active","server_revision":-1,)" + tail.substr(0, tail.find("\"server")) +
           R"("saved_at":"t"})",
       false},
      {R"({"platform_session_id":"p","status":"active","duration_minutes":4294967296,"consent_accepted":false,)"
       R"("server_revision":1,"saved_at":"t"})",
       false},
      {R"({"platform_session_id":"p","status":"active","consent_accepted":false,"server_revision":1})", false},
      {R"({"platform_session_id":"p","platform_session_id":"p","status":"active",)" + tail + "}", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::read_json<SessionRecord>(c.text).has_value(), c.accepted) << c.text;
  }
  auto read = json::read_json<SessionRecord>(cases[0].text);
  EXPECT_FALSE(read->owner_id);
}

TEST(LockFile, ReplacesLocksThatAreNotHeld) {
  SessionFixture fx;
  fx.core.state.set_app_data(fx.app_data());
  auto path = *lock_file_path(fx.core.state, "s1");
  const std::string old_locks[] = {
      "",
      R"({"pid":)",
      R"({"pid":"12","started_at":"x","app_version":"0.2.1"})",
      R"({"pid":999999999,"started_at":"2020-01-01T00:00:00+00:00","app_version":"0.2.1"})",
      R"({"pid":1,"started_at":"2020-01-01T00:00:00+00:00","app_version":"0.2.1"})",
  };
  for (const auto& old : old_locks) {
    put(path, old);
    ASSERT_TRUE(write_lock_file(fx.core.state, "s1")) << old;
    auto lock = testing_support::read_lock(path);
    ASSERT_TRUE(lock);
    EXPECT_EQ(lock->pid, static_cast<std::uint32_t>(::getpid()));
    EXPECT_EQ(lock->app_version, "0.2.1");
  }
  // Our own lock is replaced too.
  ASSERT_TRUE(write_lock_file(fx.core.state, "s1"));
  EXPECT_TRUE(std::regex_match(slurp(path), std::regex(R"(\{"pid":\d+,"started_at":"[^"]+","app_version":"0\.2\.1"\})")));
}

// Whoever holds the lock's kernel lock has the session open, whatever the
// file says of its process or program, and a client from before the state
// folder's lock (the file's lock alone) too; once that process is gone, so
// is its lock.
TEST(LockFile, ALiveHolderBlocksUntilItEnds) {
  for (const auto holds : {testing_support::HeldLock::folder_and_file, testing_support::HeldLock::file_only}) {
    SCOPED_TRACE(holds == testing_support::HeldLock::file_only ? "the file's lock alone" : "the folder's and the file's");
    SessionFixture fx;
    fx.core.state.set_app_data(fx.app_data());
    auto path = *lock_file_path(fx.core.state, "s1");
    testing_support::LiveLockHolder holder(path, holds);
    // Written "long before" the holder started: no clock decides.
    auto taken = write_lock_file(fx.core.state, "s1");
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error(), AppError::session_locked(static_cast<std::uint32_t>(holder.pid())));
    EXPECT_EQ(error_message(taken.error()),
              "this assignment is already open in another Varnex window on this computer (process " +
                  std::to_string(holder.pid()) + "); close it there first");
    EXPECT_EQ(slurp(path), holder.lock_text());
    // Our own removal leaves another client's live lock alone.
    remove_lock_file(fx.core.state, "s1");
    EXPECT_EQ(slurp(path), holder.lock_text());

    holder.end();
    ASSERT_TRUE(write_lock_file(fx.core.state, "s1"));
    EXPECT_EQ(testing_support::read_lock(path)->pid, static_cast<std::uint32_t>(::getpid()));
    remove_lock_file(fx.core.state, "s1");
  }
}

// The lock's name replaced while its holder runs (a link, a FIFO, a copy put
// back by a restore) leaves the holder's lock on a file without that name:
// the session is still refused, what has the name is left as it is, and
// once the holder is gone it is replaced by a lock of our own.
TEST(LockFile, AReplacedNameStillBlocksWhileTheHolderLives) {
  for (const auto& replaced : testing_support::kLockReplacements) {
    SCOPED_TRACE(replaced.name);
    SessionFixture fx;
    fx.core.state.set_app_data(fx.app_data());
    auto path = *lock_file_path(fx.core.state, "s1");
    testing_support::LiveLockHolder holder(path);
    testing_support::replace_lock(path, replaced.how);
    struct stat planted {};
    ASSERT_EQ(::lstat(path.c_str(), &planted), 0);
    // Only the copy still tells its holder's pid.
    const std::uint32_t pid =
        replaced.how == testing_support::ReplacedLock::copy ? static_cast<std::uint32_t>(holder.pid()) : 0;

    {
      const UniqueFd varnex(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      auto held = held_lock_at(fx.core.state, varnex.get());
      ASSERT_TRUE(held) << "the lock counts as free";
      EXPECT_EQ(held->pid, pid);
    }
    auto taken = write_lock_file(fx.core.state, "s1");
    ASSERT_FALSE(taken) << "a second client took the session";
    EXPECT_EQ(taken.error(), AppError::session_locked(pid));
    remove_lock_file(fx.core.state, "s1");
    struct stat after {};
    ASSERT_EQ(::lstat(path.c_str(), &after), 0) << "what has the name was removed";
    EXPECT_EQ(after.st_ino, planted.st_ino);
    EXPECT_EQ(after.st_mode, planted.st_mode);

    holder.end();
    ASSERT_TRUE(write_lock_file(fx.core.state, "s1"));
    ASSERT_EQ(::lstat(path.c_str(), &after), 0);
    EXPECT_TRUE(S_ISREG(after.st_mode));
    EXPECT_EQ(testing_support::read_lock(path)->pid, static_cast<std::uint32_t>(::getpid()));
    remove_lock_file(fx.core.state, "s1");
  }
}

// A lock whose file names a live process (this test's own parent, another
// program) but that nobody holds is left over: taken.
TEST(LockFile, AFileNamingALiveProcessIsNotALock) {
  SessionFixture fx;
  fx.core.state.set_app_data(fx.app_data());
  auto path = *lock_file_path(fx.core.state, "s1");
  put(path, R"({"pid":)" + std::to_string(::getppid()) + R"(,"started_at":"2999-01-01T00:00:00+00:00","app_version":"0.2.1"})");
  ASSERT_TRUE(write_lock_file(fx.core.state, "s1"));
  EXPECT_EQ(testing_support::read_lock(path)->pid, static_cast<std::uint32_t>(::getpid()));
}

// The lock is held for the life of the process: another description of the
// same file (what another client would open) cannot take it, and after
// remove_lock_file it is free and its file gone.
TEST(LockFile, HeldUntilRemoved) {
  SessionFixture fx;
  fx.core.state.set_app_data(fx.app_data());
  auto path = *lock_file_path(fx.core.state, "s1");
  ASSERT_TRUE(write_lock_file(fx.core.state, "s1"));
  // Neither the file's lock nor the state folder's.
  const auto try_other = [&] {
    const UniqueFd other(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const UniqueFd folder(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return (other && ::fcntl(other.get(), F_OFD_SETLK, &lock) == 0) ||
           (folder && ::flock(folder.get(), LOCK_EX | LOCK_NB) == 0);
  };
  EXPECT_FALSE(try_other());
  // Taken again by its own process: rewritten, still held.
  ASSERT_TRUE(write_lock_file(fx.core.state, "s1"));
  EXPECT_FALSE(try_other());
  const UniqueFd kept(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  remove_lock_file(fx.core.state, "s1");
  EXPECT_FALSE(fs::exists(path));
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  EXPECT_EQ(::fcntl(kept.get(), F_OFD_SETLK, &lock), 0) << "the lock was not let go";
  const UniqueFd folder(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  EXPECT_EQ(::flock(folder.get(), LOCK_EX | LOCK_NB), 0) << "the state folder's lock was not let go";
}

TEST(LockFile, PathsRefuseIdsThatAreNotPlainNames) {
  SessionFixture fx;
  fx.core.state.set_app_data(fx.app_data());
  for (const char* id : {"..", "a\\b", "a/b", ""}) {
    EXPECT_EQ(write_lock_file(fx.core.state, id).error().kind(), ErrorKind::NoSession) << id;
  }
  SessionState unset{fx.clock};
  EXPECT_EQ(write_lock_file(unset, "s1").error().kind(), ErrorKind::NoSession);
  remove_lock_file(fx.core.state, "none-here");
  remove_active_pointer(fx.core.state);
}

}  // namespace
}  // namespace varnex::session
