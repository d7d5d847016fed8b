// The session's road end to end against the loopback platform over real
// HTTP: join by code, consent, start, a first save, pushes and a conflict.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fake_platform/sim_routes.hpp"
#include "session_setup/session_join.hpp"
#include "session_setup/session_start.hpp"
#include "sync/sync_push.hpp"
#include "support/umask.hpp"
#include "sync_road/road_fixture.hpp"
#include "workspace/workspace_files.hpp"

namespace varnex::session_setup {
namespace {

using fake::Reply;
using testing_support::RoadFixture;

using testing_support::Umask;

// What under `root` another account could read or enter.
std::vector<std::string> open_to_others(const std::filesystem::path& root) {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    struct stat info {};
    // lstat reads the entry itself instead of a link's target. Links are skipped because their own
    // mode bits do not decide who can reach the target.
    if (::lstat(entry.path().c_str(), &info) != 0 || S_ISLNK(info.st_mode)) continue;
    // The mask 077 covers the group and other bits: mode 0644 leaves 044 and is reported, while
    // 0600 leaves 0 and is not.
    if ((info.st_mode & 077) != 0) out.push_back(entry.path().lexically_relative(root).string());
  }
  return out;
}

TEST(WholeRoad, FromInviteCodeToAConflict) {
  // Under this common umask a file created with mode 0666 ends up as 0644, which others can read.
  // The check at the end can then pass only if the code asks for private modes itself. It is
  // declared before the fixture so that it already holds when the fixture sets up its folders.
  const Umask usual(022);
  RoadFixture f;
  auto& server = f.server;
  server.on("GET", "/api/sim/invitations/CODE").reply(Reply::json_value(200, fake::invitation_preview_json()));
  server.on("POST", "/api/sim/invitations/CODE").reply(Reply::json(200, R"({"sessionId":"s-1"})"));
  server.on("GET", "/api/sim/sessions/s-1").reply(Reply::json_value(200, fake::full_session_json()));
  server.on("POST", "/api/sim/sessions/s-1/consent").reply(Reply::json(200, R"({"consentId":"c","policyVersion":"v1"})"));
  server.on("GET", std::string(fake::kVersionPath)).reply(Reply::json(200, R"({"minimum":"0.1.0","latest":"0.2.1"})"));
  server.on("POST", "/api/sim/sessions/s-1/preflight")
      .reply(Reply::json(200, R"({"ok":true,"canStart":true,"preflightId":"p"})"));
  server.on("POST", "/api/sim/sessions/s-1/start").reply(Reply::json(200, R"({"startedAt":"a","endsAt":"b"})"));
  // The replies are used in order: the first push is accepted as revision 4 and the next one meets
  // the conflict at revision 7.
  server.on("PATCH", "/api/sim/sessions/s-1/state")
      .reply(Reply::json(200, R"({"revision":4})"))
      .then(Reply::json(409, R"({"conflict":{"revision":7}})"));

  // The blanks around the code must be trimmed, since the fake platform only knows the route
  // ending in `CODE`.
  ASSERT_TRUE(join_session(f.sign_in.context(), f.core, " CODE "));
  auto consent = accept_consent(f.sign_in.context(), f.core);
  ASSERT_TRUE(consent) << error_message(consent.error());
  auto started = begin_session(f.sign_in.context(), f.core, f.sign_in.version_check(), &f.app);
  ASSERT_TRUE(started) << error_message(started.error());
  ASSERT_EQ(started->status, session::SessionStatus::active);

  auto written = workspace::write_file(f.core, WriteRequest{"src/main.py", "print(1)\n", 0});
  ASSERT_TRUE(written) << error_message(written.error());
  // Starting the session may already have sent events, so the counts below begin from an empty
  // record.
  f.app.recorded_events().clear();
  auto pushed = sync::sync_now(f.sign_in.context(), f.core, &f.app);
  ASSERT_TRUE(pushed) << error_message(pushed.error());
  EXPECT_EQ(pushed->phase, SyncPhase::synced);
  EXPECT_EQ(pushed->server_revision, 4u);
  EXPECT_EQ(f.sync_changed_count(), 2u);
  const auto body = server.requests_to("PATCH", "/api/sim/sessions/s-1/state").back().json();
  EXPECT_EQ(body["baseRevision"], 3);
  EXPECT_EQ(body["workspace"]["files"]["src/main.py"], "print(1)\n");
  // The brief lies in the workspace like the other files but is not part of what is pushed.
  EXPECT_FALSE(body["workspace"]["files"].contains("BRIEF.md"));

  // Nothing was saved since the push, so this call succeeds without another sync event, and the
  // count stays at two.
  ASSERT_TRUE(sync::sync_now(f.sign_in.context(), f.core, &f.app));
  EXPECT_EQ(f.sync_changed_count(), 2u);

  ASSERT_TRUE(workspace::write_file(f.core, WriteRequest{"src/main.py", "print(2)\n", written->rev}));
  auto conflict = sync::sync_now(f.sign_in.context(), f.core, &f.app);
  // A conflict comes back as a successful result with its own phase, not as an error.
  ASSERT_TRUE(conflict);
  EXPECT_EQ(conflict->phase, SyncPhase::conflict);
  EXPECT_EQ(conflict->conflict_server_rev, 7u);
  std::vector<std::string> kinds;
  for (const auto& line : f.event_lines()) kinds.push_back(line["kind"]);
  // The second sync call left no line of its own here, which confirms that a sync without changes
  // is not logged.
  EXPECT_EQ(kinds, (std::vector<std::string>{"session_started", "file_saved", "sync_completed", "file_saved",
                                             "sync_conflict"}));
  // Records, logs, journals and the workspace stay the user's own.
  EXPECT_EQ(open_to_others(f.dir.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace varnex::session_setup
