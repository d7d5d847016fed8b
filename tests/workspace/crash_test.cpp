// A process killed in the middle of saving leaves every file either as it was
// or as it became, never torn.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "../session/fixture.hpp"
#include "events/event_log.hpp"
#include "workspace/workspace_files.hpp"

namespace varnex::workspace {
namespace {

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

}  // namespace
}  // namespace varnex::workspace
