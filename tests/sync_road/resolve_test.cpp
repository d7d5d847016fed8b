// Ending a sync conflict against the loopback platform over real HTTP.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "fake_platform/sim_routes.hpp"
#include "sync/sync_push.hpp"
#include "sync_road/road_fixture.hpp"

namespace varnex::sync {
namespace {

namespace fs = std::filesystem;
using fake::Reply;
using testing_support::slurp;
using testing_support::RoadFixture;
using testing_support::put;

using testing_support::kState;
// The GET route that hands take_remote the platform's copy of the files; the pushes go to kState
// instead.
constexpr std::string_view kSession = "/api/sim/sessions/s-1";

// Each test starts with an active session and usually calls in_conflict, which runs a real push
// into a 409. The test then scripts the reply for the chosen strategy, resolves, and checks disk,
// journal, phase and events together.
class Resolve : public ::testing::Test, protected RoadFixture {
 protected:
  void SetUp() override { activate(); }

  // The state a 409 of a push leaves: phase conflict, revision C recorded.
  void in_conflict(std::uint64_t conflict_rev) {
    save("a.txt", "local");
    // Doubled braces are literal braces to fmt and the single pair takes the number, so 12 gives
    // {"conflict":{"revision":12}}.
    server.on("PATCH", std::string(kState)).reply(Reply::json(409, fmt::format(R"({{"conflict":{{"revision":{}}}}})", conflict_rev)));
    // A push met by a 409 still returns a summary rather than an error, so the conflict shows only
    // in the phase checked next.
    ASSERT_TRUE(sync_now(sign_in.context(), core, &app));
    ASSERT_EQ(core.sync.phase(), SyncPhase::conflict);
    // Requests and events of the push that made the conflict are dropped, so later counts and "no
    // PATCH was sent" checks see the resolution alone.
    server.clear_requests();
    app.recorded_events().clear();
  }

  // Takes JSON text rather than a map so that a test can also give the platform's files a wrong
  // shape, such as an array, or values that are null or numbers.
  static std::string session_with_files(const std::string& files_json) {
    return fake::full_session_with_files(nlohmann::json::parse(files_json)).dump();
  }
};

// The refusals come in a fixed order: phase first, then the recorded revision, then the strategy.
// That is why "whatever" in a synced phase is told there is no conflict, and "bogus" without a
// revision is told about the revision.
TEST_F(Resolve, RefusesOutsideAResolvableConflict) {
  struct Case {
    std::string name;
    SyncPhase phase;
    // True records revision 12 in the journal; false leaves it unset, which the phase alone does
    // not reveal.
    bool conflict_rev;
    std::string strategy;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"synced, bad strategy", SyncPhase::synced, true, "whatever",
       "execution error: there is no pending sync conflict to resolve"},
      {"failed", SyncPhase::sync_failed, true, "take_remote",
       "execution error: there is no pending sync conflict to resolve"},
      {"no revision", SyncPhase::conflict, false, "bogus", "execution error: conflict state without a server revision"},
      {"case differs", SyncPhase::conflict, true, "Take_Remote",
       "execution error: unknown conflict strategy: Take_Remote (expected keep_local or take_remote)"},
      {"leading blank", SyncPhase::conflict, true, " keep_local",
       "execution error: unknown conflict strategy:  keep_local (expected keep_local or take_remote)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Journal journal;
    if (c.conflict_rev) journal.conflict_server_rev = 12;
    ASSERT_TRUE(core.sync.save(journal));
    core.sync.set_phase(c.phase);
    auto out = resolve_sync_conflict(sign_in.context(), core, &app, c.strategy);
    ASSERT_FALSE(out);
    EXPECT_EQ(error_message(out.error()), c.error);
    // A refusal leaves the phase as it was, so a pending conflict can still be resolved by a later
    // call with a proper strategy.
    EXPECT_EQ(core.sync.phase(), c.phase);
  }
  // Checked after the loop for all the cases together: no refusal reached the platform or told the
  // app of a change.
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(sync_changed_count(), 0u);
}

TEST_F(Resolve, TakeRemoteMakesTheWorkspaceThePlatformsCopy) {
  in_conflict(12);
  // Ordinary text that the platform's copy lacks, so the prune has to take it. BRIEF.md and the
  // file under .varnex are missing from that copy too, yet must stay.
  put(root() / "notes" / "old.md", "old");
  put(root() / "BRIEF.md", "brief");
  put(root() / ".varnex" / "keep.txt", "state");
  // Null and the number 4 are not text. Both still count as files of the platform and are restored
  // empty, which is why the event below reports four files and not two.
  server.on("GET", std::string(kSession))
      .reply(Reply::json(200, session_with_files(R"({"a.txt":"x","src/b.txt":"y","empty.txt":null,"n.txt":4})")));

  auto summary = resolve_sync_conflict(sign_in.context(), core, &app, "take_remote");
  ASSERT_TRUE(summary) << error_message(summary.error());
  EXPECT_EQ(slurp(root() / "a.txt"), "x");
  EXPECT_EQ(slurp(root() / "src" / "b.txt"), "y");
  EXPECT_TRUE(fs::exists(root() / "empty.txt"));
  EXPECT_EQ(slurp(root() / "n.txt"), "");
  // The folder itself goes, not just old.md: a folder the prune has emptied is removed as well.
  EXPECT_FALSE(fs::exists(root() / "notes"));
  EXPECT_EQ(slurp(root() / "BRIEF.md"), "brief");
  EXPECT_EQ(slurp(root() / ".varnex" / "keep.txt"), "state");
  for (const char* path : {"a.txt", "src/b.txt", "empty.txt", "n.txt"}) {
    // A file with no recorded revision reads as 0 here and fails the check, so restored files must
    // carry the conflict's revision, including those whose value was not text.
    EXPECT_EQ(core.state.get_file_revision(path).value_or(0), 12u) << path;
  }
  EXPECT_EQ(summary->phase, SyncPhase::synced);
  EXPECT_EQ(summary->server_revision, 12u);
  EXPECT_TRUE(summary->dirty_paths.empty());
  EXPECT_EQ(summary->conflict_server_rev, std::nullopt);
  EXPECT_EQ(summary->last_error, std::nullopt);
  EXPECT_EQ(sync_changed_count(), 2u);
  const auto lines = event_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back()["kind"], "sync_conflict_resolved");
  EXPECT_EQ(lines.back()["payload"], nlohmann::json::parse(R"({"files":4,"revision":12,"strategy":"take_remote"})"));
  // Taking the platform's copy only reads from it; nothing is pushed back.
  EXPECT_TRUE(server.requests_to("PATCH", kState).empty());
}

// What no snapshot carries was never the platform's to take away: the
// prune leaves it as it is, and never follows a link.
TEST_F(Resolve, TakeRemoteLeavesAloneWhatNoSnapshotCarries) {
  in_conflict(12);
  const fs::path outside = dir.path() / "outside";
  put(outside / "kept.txt", "outside");
  put(root() / "notes" / "old.md", "old");
  // The length is given because the text holds a NUL, which would end a plain literal early. The
  // literal is split after \x7f because the E that follows would otherwise be read as another hex
  // digit.
  put(root() / "app", std::string("\x7f" "ELF\0\xff", 6));
  put(root() / "__pycache__" / "m.cpython-311.pyc", std::string("\xa7\r\r\n\0", 5));
  put(root() / ".git" / "HEAD", "ref: refs/heads/main\n");
  put(root() / "a\\b.txt", "backslash");
  put(root() / "caf\xE9.txt", "latin-1");
  fs::create_directories(root() / "env" / "bin");
  fs::create_symlink("/usr/bin/python3", root() / "env" / "bin" / "python3");
  fs::create_directory_symlink(outside, root() / "out");
  // The folder this link points to is pruned below, so the link ends up dangling and must still be
  // there.
  fs::create_directory_symlink("notes", root() / "alias");
  fs::path deep = root();
  // One folder past the 255 that a save allows, so no snapshot carries f.txt and the prune must
  // not take its absence from the platform's copy as a deletion.
  for (int i = 0; i < 256; ++i) deep /= "d";
  fs::create_directories(deep);
  put(deep / "f.txt", "deep");
  server.on("GET", std::string(kSession)).reply(Reply::json(200, session_with_files(R"({"a.txt":"x"})")));

  auto summary = resolve_sync_conflict(sign_in.context(), core, &app, "take_remote");
  ASSERT_TRUE(summary) << error_message(summary.error());
  EXPECT_EQ(slurp(root() / "a.txt"), "x");
  EXPECT_FALSE(fs::exists(root() / "notes"));
  for (const fs::path& kept : {root() / "app", root() / "__pycache__" / "m.cpython-311.pyc", root() / ".git" / "HEAD",
                               root() / "a\\b.txt", root() / "caf\xE9.txt", deep / "f.txt"}) {
    // symlink_status looks at the entry itself, so a file replaced by a link to a regular file
    // would fail here.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(kept))) << kept;
  }
  for (const fs::path& link : {root() / "env" / "bin" / "python3", root() / "out", root() / "alias"}) {
    EXPECT_TRUE(fs::is_symlink(link)) << link;
  }
  EXPECT_EQ(slurp(outside / "kept.txt"), "outside");
  EXPECT_EQ(summary->phase, SyncPhase::synced);
}

// An empty files object, the plain session reply and an array are refused alike. Accepting an
// empty copy would let the prune take the candidate's saved work. One in_conflict serves all three
// rounds because each refusal leaves the conflict standing.
TEST_F(Resolve, TakeRemoteWithoutFilesChangesNothing) {
  in_conflict(12);
  for (const std::string& body : {session_with_files("{}"), fake::full_session_json().dump(),
                                 session_with_files(R"(["a.txt"])")}) {
    SCOPED_TRACE(body);
    server.on("GET", std::string(kSession)).reply(Reply::json(200, body));
    auto out = resolve_sync_conflict(sign_in.context(), core, &app, "take_remote");
    ASSERT_FALSE(out);
    EXPECT_EQ(error_message(out.error()),
              "execution error: the server has no file snapshot to restore; your local work is unchanged — use "
              "“Keep my version” to push it");
    EXPECT_EQ(slurp(root() / "a.txt"), "local");
    EXPECT_EQ(core.sync.phase(), SyncPhase::conflict);
  }
}

TEST_F(Resolve, TakeRemoteRefusesAPathOutsideTheWorkspace) {
  in_conflict(12);
  server.on("GET", std::string(kSession)).reply(Reply::json(200, session_with_files(R"({"../escape.txt":"x"})")));
  auto out = resolve_sync_conflict(sign_in.context(), core, &app, "take_remote");
  ASSERT_FALSE(out);
  EXPECT_EQ(error_code(out.error().kind()), "path_escape");
  // Looks beside the workspace, where ../escape.txt would land if the path were followed.
  EXPECT_FALSE(fs::exists(root().parent_path() / "escape.txt"));
  EXPECT_EQ(core.sync.phase(), SyncPhase::conflict);
}

TEST_F(Resolve, TakeRemoteRefusedAnywhereChangesNothing) {
  // Each refused path sorts after the ordinary files a.txt and b.txt, so a
  // restore that wrote as it checked would have overwritten both first.
  std::string deep;
  for (int i = 0; i < 256; ++i) deep += "d/";
  struct Case {
    std::string name;
    std::string path;
    // Searched for in the error code and message joined by a blank, so a case can name either: the
    // depth case gives message text, the others the code path_escape.
    std::string error;
  };
  const std::vector<Case> cases = {
      {"256 folders deep", deep + "f.txt", "lies 256 folders deep; files are saved at most 255 folders deep"},
      {"a drive letter", "c:drive.txt", "path_escape"},
      {"a way up", "c/../../escape.txt", "path_escape"},
      {"a NUL", std::string("c\0nul.txt", 9), "path_escape"},
  };
  in_conflict(12);
  put(root() / "b.txt", "local b");
  // In none of the platform's copies below, so a prune that ran before the paths were checked
  // would remove it.
  put(root() / "z.txt", "local z");
  ASSERT_TRUE(core.state.set_file_revision("a.txt", 3));
  ASSERT_TRUE(core.state.set_file_revision("b.txt", 4));
  // The revision file and the journal are captured after the setup and compared after each
  // refusal, so a partial update of the bookkeeping shows up even when the files are untouched.
  const std::string revisions = slurp(root() / ".varnex" / "revs.json");
  const Journal journal = core.sync.load();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.on("GET", std::string(kSession))
        .reply(Reply::json(
            200, fake::full_session_with_files(nlohmann::json{{"a.txt", "remote a"}, {"b.txt", "remote b"}, {c.path, "x"}})
                     .dump()));
    auto out = resolve_sync_conflict(sign_in.context(), core, &app, "take_remote");
    ASSERT_FALSE(out);
    const std::string text = std::string(error_code(out.error().kind())) + " " + error_message(out.error());
    EXPECT_NE(text.find(c.error), std::string::npos) << text;
    EXPECT_EQ(slurp(root() / "a.txt"), "local");
    EXPECT_EQ(slurp(root() / "b.txt"), "local b");
    EXPECT_EQ(slurp(root() / "z.txt"), "local z");
    // Folders are not made ahead of the check either: neither the deep path nor "c/.." leaves its
    // first folder behind.
    EXPECT_FALSE(fs::exists(root() / "d"));
    EXPECT_FALSE(fs::exists(root() / "c"));
    EXPECT_EQ(core.state.get_file_revision("a.txt").value_or(0), 3u);
    EXPECT_EQ(core.state.get_file_revision("b.txt").value_or(0), 4u);
    EXPECT_EQ(slurp(root() / ".varnex" / "revs.json"), revisions);
    EXPECT_EQ(core.sync.phase(), SyncPhase::conflict);
    EXPECT_EQ(core.sync.load().conflict_server_rev, journal.conflict_server_rev);
    EXPECT_EQ(core.sync.load().last_error, journal.last_error);
    EXPECT_EQ(core.sync.load().dirty_paths, journal.dirty_paths);
  }
  EXPECT_EQ(sync_changed_count(), 0u);

  // "Keep my version" then pushes the candidate's own work.
  server.on("PATCH", std::string(kState)).reply(Reply::json(200, R"({"revision":13})"));
  // The refusals above left revision 12 in the journal, and this push uses it as its base. It
  // carries b.txt and z.txt too, though they were put on disk without a save.
  ASSERT_TRUE(resolve_sync_conflict(sign_in.context(), core, &app, "keep_local"));
  const auto sent = server.requests_to("PATCH", kState);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body,
            R"({"baseRevision":12,"workspace":{"files":{"a.txt":"local","b.txt":"local b","z.txt":"local z"}}})");
}

TEST_F(Resolve, TakeRemoteNeverWritesIntoTheStateFolder) {
  // Three other spellings of paths in the state folder: a leading dot, backslashes for slashes,
  // and a doubled slash. Each must be recognised as .varnex and refused.
  for (const char* path : {"./.varnex/session.json", ".\\.varnex\\lock", ".varnex//revs.json"}) {
    SCOPED_TRACE(path);
    put(root() / ".varnex" / "session.json", "keep");
    put(root() / ".varnex" / "lock", "keep");
    in_conflict(12);
    server.on("GET", std::string(kSession))
        .reply(Reply::json(200, fake::full_session_with_files(nlohmann::json{{path, "taken"}}).dump()));
    auto out = resolve_sync_conflict(sign_in.context(), core, &app, "take_remote");
    ASSERT_FALSE(out);
    EXPECT_EQ(error_code(out.error().kind()), "path_escape");
    // Only the platform's text is ruled out for session.json, while the lock file must still hold
    // exactly what was put there.
    EXPECT_NE(testing_support::slurp(root() / ".varnex" / "session.json"), "taken");
    EXPECT_EQ(testing_support::slurp(root() / ".varnex" / "lock"), "keep");
    EXPECT_EQ(core.sync.phase(), SyncPhase::conflict);
    // Back to a state in which the next round can conflict again.
    core.sync.set_phase(SyncPhase::saved_local);
  }
}

TEST_F(Resolve, KeepLocalMetByASecondConflictThenSaved) {
  in_conflict(12);
  // The replies are used in order: the first keep_local meets a 409 at revision 14, the second is
  // saved as revision 15.
  server.on("PATCH", std::string(kState))
      .reply(Reply::json(409, R"({"conflict":{"revision":14}})"))
      .then(Reply::json(200, R"({"revision":15})"));

  auto again = resolve_sync_conflict(sign_in.context(), core, &app, "keep_local");
  ASSERT_TRUE(again) << error_message(again.error());
  // A second conflict is a summary and not an error. The recorded revision moves from 12 to 14, so
  // the next choice is made against the newer copy.
  EXPECT_EQ(again->phase, SyncPhase::conflict);
  EXPECT_EQ(again->conflict_server_rev, 14u);
  EXPECT_EQ(again->server_revision, 14u);
  EXPECT_EQ(again->last_error,
            "the server changed again while resolving (revision 14); choose again — nothing was overwritten");
  EXPECT_EQ(sync_changed_count(), 1u);

  auto saved = resolve_sync_conflict(sign_in.context(), core, &app, "keep_local");
  ASSERT_TRUE(saved) << error_message(saved.error());
  const auto sent = server.requests_to("PATCH", kState);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].body, R"({"baseRevision":12,"workspace":{"files":{"a.txt":"local"}}})");
  // The base is now 14. Sending 12 again would claim a state the platform has already left.
  EXPECT_EQ(sent[1].json()["baseRevision"], 14);
  EXPECT_EQ(saved->phase, SyncPhase::synced);
  EXPECT_EQ(saved->server_revision, 15u);
  EXPECT_TRUE(saved->dirty_paths.empty());
  EXPECT_EQ(core.sync.load().last_synced_rev, 15u);
  // The event names the revision that was really overridden, 14 from the second conflict, and not
  // the 12 the conflict began with.
  EXPECT_EQ(event_lines().back()["payload"],
            nlohmann::json::parse(R"({"overrode_server_rev":14,"revision":15,"strategy":"keep_local"})"));
}

// A failed push, unlike a second 409, comes back as an error. The conflict and its revision 12
// stay, so either strategy can be chosen again, and the journal's attempts stay at 0.
TEST_F(Resolve, KeepLocalFailureLeavesTheConflict) {
  in_conflict(12);
  server.on("PATCH", std::string(kState)).reply(Reply::json(500, R"({"error":"down"})"));
  auto out = resolve_sync_conflict(sign_in.context(), core, &app, "keep_local");
  ASSERT_FALSE(out);
  EXPECT_EQ(error_message(out.error()), "platform error: save state: down");
  EXPECT_EQ(core.sync.phase(), SyncPhase::conflict);
  EXPECT_EQ(core.sync.load().attempts, 0u);
  EXPECT_EQ(core.sync.load().conflict_server_rev, 12u);
  EXPECT_EQ(sync_changed_count(), 0u);
}

}  // namespace
}  // namespace varnex::sync
