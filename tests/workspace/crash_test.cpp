// A process killed in the middle of saving leaves every file either as it was
// or as it became, never torn.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "../session/fixture.hpp"
#include "events/event_log.hpp"
#include "session/recovery.hpp"
#include "workspace/workspace_files.hpp"

namespace varnex::workspace {
namespace {

namespace fs = std::filesystem;
using testing_support::put;
using testing_support::SessionFixture;
using testing_support::slurp;

// Every version of a file is one digit repeated: a torn write mixes two.
std::string version(std::uint64_t n) { return std::string(256 * 1024, static_cast<char>('0' + n % 10)); }

bool uniform(const std::string& text) {
  return text.size() == 256 * 1024 && text.find_first_not_of(text[0]) == std::string::npos;
}

TEST(CrashMidSave, FilesAreOldOrNewNeverTorn) {
  std::mt19937 random(20251215);
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE(round);
    SessionFixture fx;
    fx.activate();
    ASSERT_TRUE(write_file(fx.core, WriteRequest{"src/data.txt", version(0), 0}));
    pid_t child = ::fork();
    if (child == 0) {
      for (std::uint64_t rev = 1;; ++rev) {
        if (!write_file(fx.core, WriteRequest{"src/data.txt", version(rev), rev})) ::_exit(3);
        if (!write_file(fx.core, WriteRequest{"notes/n" + std::to_string(rev % 5) + ".txt", "x",
                                              fx.core.state.get_file_revision("notes/n" + std::to_string(rev % 5) + ".txt")
                                                  .value_or(0)})) {
          ::_exit(4);
        }
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 30000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << WEXITSTATUS(status);

    EXPECT_TRUE(uniform(slurp(fx.workspace() / "src/data.txt")));
    auto revs = session::parse_revisions_file(slurp(fx.workspace() / ".varnex" / "revs.json"));
    ASSERT_TRUE(revs) << slurp(fx.workspace() / ".varnex" / "revs.json");
    EXPECT_TRUE(revs->contains("src/data.txt"));
    auto journal = json::read_json<sync::Journal>(slurp(fx.workspace() / ".varnex" / "sync-journal.json"));
    EXPECT_TRUE(journal) << slurp(fx.workspace() / ".varnex" / "sync-journal.json");
    // The log may end in a torn line; reading passes over it.
    EXPECT_TRUE(events::get_events(fx.core.state, fx.core.seq));
  }
}

// An active session an earlier run left with its last push done: the page's
// file as the platform holds it at revision 1, and a journal whose dirty
// paths are `dirty` (another file's edit waiting, or none).
void lay_out_pushed(SessionFixture& fx, const std::string& path, const std::string& pushed,
                    const std::vector<std::string>& dirty) {
  put(fx.sessions() / "active.json", R"({"session_id":"s1"})");
  put(fx.workspace() / ".varnex" / "session.json",
      R"({"owner_id":"user-1","platform_session_id":"s1","status":"active","title":"T","organization":"O",)"
      R"("duration_minutes":60,"started_at":"a","ends_at":"b","consent_accepted":true,)"
      R"("consent_policy_version":"v2","server_revision":4,"saved_at":"t"})");
  put(fx.workspace() / path, pushed);
  put(fx.workspace() / ".varnex" / "revs.json", R"({")" + path + R"(":1})");
  sync::Journal journal;
  journal.dirty_paths = dirty;
  journal.last_synced_rev = 4;
  put(fx.workspace() / ".varnex" / "sync-journal.json", json::to_indented_json_text(journal));
}

// A process killed just before any step of a save (or after the whole of
// it): after a restart, a file whose text differs from the one last pushed
// is dirty, so the next push sends it.
TEST(CrashMidSave, AfterARestartEveryUnpushedTextIsDirty) {
  const std::pair<const char*, std::optional<SaveStep>> kills[] = {
      {"write_temp", SaveStep::write_temp}, {"flush_temp", SaveStep::flush_temp},
      {"mark_dirty", SaveStep::mark_dirty}, {"rename", SaveStep::rename},
      {"flush_folder", SaveStep::flush_folder}, {"record_revision", SaveStep::record_revision},
      {"log_event", SaveStep::log_event}, {"nothing", std::nullopt}};
  const std::vector<std::string> waiting[] = {{}, {"other.py"}};
  for (const auto& dirty : waiting) {
    for (const auto& [name, kill] : kills) {
      SCOPED_TRACE(std::string(dirty.empty() ? "nothing waiting" : "another edit waiting") + ", killed before " + name);
      SessionFixture fx;
      const std::string path = "src/page.py";
      lay_out_pushed(fx, path, "pushed\n", dirty);
      const pid_t child = ::fork();
      if (child == 0) {
        fx.init();
        const SaveHook stop = [&](const SaveSite& site) -> Result<void> {
          if (kill && site.step == *kill) ::_exit(0);
          return {};
        };
        auto saved = write_file(fx.core, WriteRequest{path, "edited\n", 1}, stop);
        ::_exit(saved && !kill ? 0 : 3);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

      // The next run of the client over the same folder.
      session::SessionCore next{fx.clock};
      next.state.set_user_source([] { return std::optional<std::string>("user-1"); });
      session::init_session_state(next.state, next.recovery, next.sync, fx.app_data());
      ASSERT_TRUE(next.state.require_active_session());
      const std::string text = slurp(fx.workspace() / path);
      EXPECT_TRUE(text == "pushed\n" || text == "edited\n") << text;
      const auto summary = next.sync.sync_status();
      const bool marked = std::find(summary.dirty_paths.begin(), summary.dirty_paths.end(), path) !=
                          summary.dirty_paths.end();
      if (text != "pushed\n") {
        EXPECT_TRUE(marked) << "the edit on the disk is not dirty";
        EXPECT_EQ(summary.phase, SyncPhase::saved_local);
      }
      if (!kill) {
        EXPECT_TRUE(text == "edited\n" && marked);
      }
      // Whatever was waiting still is.
      for (const auto& other : dirty) {
        EXPECT_NE(std::find(summary.dirty_paths.begin(), summary.dirty_paths.end(), other), summary.dirty_paths.end());
      }
      // Start-up removed what the killed save left in `.varnex`.
      for (const auto& entry : fs::directory_iterator(fx.workspace() / ".varnex")) {
        EXPECT_FALSE(entry.path().filename().string().ends_with(".json.tmp")) << entry.path();
      }
    }
  }
}

}  // namespace
}  // namespace varnex::workspace
