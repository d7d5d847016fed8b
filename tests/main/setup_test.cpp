/*
 * Checks how the desktop application starts: the order of the set-up steps, the process limits it
 * deals with, links taken from the command line, the configuration thread and the fatal stop. The
 * link source, folder lookups and routes all write to one shared journal, so a single comparison
 * shows what ran, in which order and what was left out. Tests that change limits put them back or
 * work in a forked child, because limits belong to the whole process.
 */
#include "main/app_setup.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../session/fixture.hpp"
#include "auth/auth.hpp"
#include "command/recording_app_handle.hpp"
#include "os/credential_store_memory.hpp"
#include "version/version_check.hpp"
#include "task/standard/standard.hpp"
#include "workspace/workspace_files.hpp"

namespace varnex {
namespace {

// Records every step the set-up hook takes, in order.
struct Journal {
  std::vector<std::string> steps;
};

// Stands in for the system's source of links. It keeps a reference to the journal, which must
// outlive it, and `deliver` plays a link arriving later; that needs `listen` to have been called,
// as there is no listener to call before.
class RecordingLinkSource final : public DeepLinkSource {
 public:
  RecordingLinkSource(Journal& journal, std::optional<std::vector<std::string>> start)
      : journal_(journal), start_(std::move(start)) {}

  std::optional<std::vector<std::string>> current_links() override {
    journal_.steps.push_back("current_links");
    return start_;
  }
  void listen(std::move_only_function<void(std::string_view)> listener) override {
    journal_.steps.push_back("listen");
    listener_ = std::move(listener);
  }
  void deliver(std::string_view payload) { listener_(payload); }

 private:
  Journal& journal_;
  std::optional<std::vector<std::string>> start_;
  std::move_only_function<void(std::string_view)> listener_;
};

class Setup : public ::testing::Test {
 protected:
  // Each lookup writes its step when it is called, not when it is built, so the journal shows when
  // the set-up asks. An empty optional stands for a folder that cannot be resolved.
  FolderLookup lookup(std::optional<std::filesystem::path> data, std::optional<std::filesystem::path> docs) {
    return {[this, data] {
              journal.steps.push_back("app_data");
              return data;
            },
            [this, docs] {
              journal.steps.push_back("documents");
              return docs;
            }};
  }

  DeepLinkRoutes routes() {
    // The step's text reads both folders at the moment the link is handled, and `value()` throws
    // if the workspace root is not yet set, so handling links too early cannot go unnoticed. The
    // result tells whether the link was an assignment.
    return {[this](AppHandle&, std::string_view link) {
              // By the time links are handled, the folders are fixed.
              journal.steps.push_back("start " + std::string(link) + " in " + folders.app_data.string() + " with " +
                                      eng_dirs.workspace_root().value().string());
              return link.starts_with("varnex://assignment/");
            },
            [this](AppHandle&, std::string_view payload) { journal.steps.push_back("later " + std::string(payload)); }};
  }

  Journal journal;
  SystemClock clock;
  RecentErrorLog recent_errors{clock};
  runtime::Runtime runtime{recent_errors, {1, 1}};
  AppFolders folders;
  task::folders::EngDirs eng_dirs;
  version::VersionCheckCache version_check{clock};
  config::DesktopConfigCache desktop_config;
  auth::AuthContext auth{std::make_shared<os::MemoryCredentialStore>(), clock, desktop_config, recent_errors};
  task::standard::EngState eng_state{eng_dirs, auth};
  AppState state{runtime, clock, folders, eng_dirs, version_check, recent_errors, auth, eng_state};
  RecordingAppHandle app;
};

// The first link is accepted and the second is not, yet both are handled and listening still
// follows: neither result cuts the sequence short. Listening comes last, so a later link cannot
// overtake those of the start.
TEST_F(Setup, StepsRunInOrder) {
  RecordingLinkSource source(journal, std::vector<std::string>{"varnex://assignment/abc", "varnex://auth/callback"});
  auto done = setup_app(state, lookup("/data/ai.varnex.desktop", "/home/c/Documents"), routes(), app, source);
  ASSERT_TRUE(done);
  EXPECT_EQ(journal.steps, (std::vector<std::string>{
                               "app_data",
                               "documents",
                               "current_links",
                               "start varnex://assignment/abc in /data/ai.varnex.desktop with /home/c/Documents/Varnex",
                               "start varnex://auth/callback in /data/ai.varnex.desktop with /home/c/Documents/Varnex",
                               "listen",
                           }));
  EXPECT_EQ(folders.app_data, "/data/ai.varnex.desktop");
  EXPECT_EQ(folders.documents, std::filesystem::path("/home/c/Documents"));
  EXPECT_EQ(eng_dirs.state_dir().value(), "/data/ai.varnex.desktop/eng");

  // Later links reach the route with the calling application's handle.
  source.deliver(R"(["varnex://assignment/def"])");
  EXPECT_EQ(journal.steps.back(), R"(later ["varnex://assignment/def"])");
}

TEST_F(Setup, AnUnresolvableDataFolderIsAFatalStopBeforeAnythingElse) {
  RecordingLinkSource source(journal, std::vector<std::string>{"varnex://assignment/abc"});
  auto done = setup_app(state, lookup(std::nullopt, "/home/c/Documents"), routes(), app, source);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, "app data dir must resolve");
  // One step in the journal means that the documents folder was not asked for, no link was read
  // and no listener was set.
  EXPECT_EQ(journal.steps, std::vector<std::string>{"app_data"});
  EXPECT_FALSE(eng_dirs.workspace_root().has_value());
}

TEST_F(Setup, NoDocumentsFolderAndNoStartLinksAreNotFailures) {
  RecordingLinkSource source(journal, std::nullopt);
  ASSERT_TRUE(setup_app(state, lookup("/data/v", std::nullopt), routes(), app, source));
  EXPECT_EQ(folders.documents, std::nullopt);
  // Without a documents folder the workspaces go under the data folder, in `eng-workspaces`,
  // instead of `Documents/Varnex`.
  EXPECT_EQ(eng_dirs.workspace_root().value(), "/data/v/eng-workspaces");
  EXPECT_EQ(journal.steps, (std::vector<std::string>{"app_data", "documents", "current_links", "listen"}));
}

// A desktop session starts programs at a soft limit of 1,024 open files,
// which a wide workspace's snapshot outgrows; the hard limit is the
// process's to take.
TEST_F(Setup, RaisesTheSoftLimitOfOpenFilesToTheHardOne) {
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  // The test needs room between the lowered soft limit and the hard one; with a hard limit of 256
  // or less, a raise could not be seen.
  if (before.rlim_max <= 256) GTEST_SKIP() << "the hard limit leaves nothing to raise";
  struct rlimit lowered = before;
  lowered.rlim_cur = 256;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  RecordingLinkSource source(journal, std::nullopt);
  // The result is kept for later so that the limits can be restored before anything is judged. A
  // failed check then does not leave the rest of the test process at 256 files.
  const bool done = setup_app(state, lookup("/data/v", std::nullopt), routes(), app, source).has_value();
  struct rlimit after {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
  EXPECT_TRUE(done);
  EXPECT_EQ(after.rlim_cur, before.rlim_max);
}

// The set-up and the save of the file size test, built in the child itself:
// a child forked beside running pool threads may wait for ever on a lock one
// of them held at the fork.
class FileSizeLimitChild : public Setup {
 public:
  // gtest declares this as pure virtual. The empty body lets the fixture be created as a plain
  // object in the child, outside gtest's own running of tests.
  void TestBody() override {}

  // What the save answered, then whether the file is there and what is left
  // in `.varnex`, one per line.
  std::string save_past_the_limit() {
    testing_support::SessionFixture session;
    session.activate();
    RecordingLinkSource source(journal, std::nullopt);
    if (!setup_app(state, lookup(session.app_data() / "data", std::nullopt), routes(), app, source)) return "no set-up";
    struct rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // Lowered after the set-up, so the limit bears on the save alone. The save is 1 MiB, 16 times
    // the 64 KiB allowed, so it has to fail part of the way. Reading the limit first leaves the
    // hard value as it was.
    limit.rlim_cur = 64 * 1024;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return "no limit";
    auto saved = workspace::write_file(session.core, WriteRequest{"big.txt", std::string(1 << 20, 'x'), 0});
    std::string report = saved ? "saved" : error_message(saved.error());
    report += std::filesystem::exists(session.workspace() / "big.txt") ? "\nthere" : "\nabsent";
    // Each leftover name adds a line, so a report of exactly two lines proves the folder empty.
    for (const auto& entry : std::filesystem::directory_iterator(session.workspace() / ".varnex")) {
      report += "\n" + entry.path().filename().string();
    }
    return report;
  }
};

// A file size limit below a save's size: the write fails with EFBIG, which
// the save answers and cleans up after, instead of the process ending on
// SIGXFSZ with a partial temporary left in `.varnex`. Run in a child, as a
// process started under the limit, with the signal at its default, forked
// while this test's process has no thread but its own.
TEST(SetupLimits, ASaveBeyondTheFileSizeLimitAnswersAnError) {
  int answer[2];
  ASSERT_EQ(::pipe2(answer, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(answer[0]);
    struct sigaction fresh {};
    // A child inherits ignored signals through fork. Resetting this one makes the result depend on
    // what happens in the child and not on what ran before.
    fresh.sa_handler = SIG_DFL;
    ::sigaction(SIGXFSZ, &fresh, nullptr);
    std::string report;
    {
      // `_exit` runs no destructors, so the block ends the fixture's life first; the report is
      // declared outside it to survive until it is written to the pipe.
      FileSizeLimitChild world;
      report = world.save_past_the_limit();
    }
    (void)!::write(answer[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(answer[1]);
  std::string text;
  char buffer[256];
  // `read` returns 0 once every write end is closed, which is why the parent has closed its own
  // copy; otherwise this loop would wait for ever. Reading before `waitpid` also keeps the child
  // from blocking on a full pipe.
  for (ssize_t n; (n = ::read(answer[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(answer[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << (WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status)) : "exit " + std::to_string(WEXITSTATUS(status)));
  // The answer, the file not there, nothing left in .varnex.
  EXPECT_EQ(text, "io error: File too large (os error 27)\nabsent");
}

TEST(LaunchArguments, OnlyASingleLinkOfTheSchemeIsALink) {
  using Links = std::optional<std::vector<std::string>>;
  // A link counts when it is the one argument after the program's name. The scheme is matched
  // whatever its case and comes back in lower case, while `varnexx` shows that a matching
  // beginning is not enough. The last case has not even a program name, so the size must be
  // checked before anything is indexed.
  struct LinkCase {
    std::vector<std::string> argv;
    Links links;
  } cases[] = {
      {{"varnex", "varnex://assignment/0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a10"},
       Links({"varnex://assignment/0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a10"})},
      {{"varnex", "VARNEX://auth/callback?code=c&state=s"}, Links({"varnex://auth/callback?code=c&state=s"})},
      {{"varnex"}, std::nullopt},
      {{"varnex", "varnex://assignment/x", "--flag"}, std::nullopt},
      {{"varnex", "https://varnex.example/assignment/x"}, std::nullopt},
      {{"varnex", "not a url"}, std::nullopt},
      {{"varnex", "varnexx://assignment/x"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(links_from_arguments(c.argv), c.links) << (c.argv.size() > 1 ? c.argv[1] : "(no argument)");
  }
  // The payload is JSON text, so quotes within a link come out escaped.
  EXPECT_EQ(links_payload({"varnex://a/\"b\""}), R"(["varnex://a/\"b\""])");
}

TEST(ConfigurationThread, RunsOnItsOwnThreadWithAnEightMegabyteStack) {
  std::size_t stack = 0;
  bool other_thread = false;
  const auto caller = pthread_self();
  // The thread's findings are written through references and read without a lock, which relies on
  // the call returning after the function has ended. A failed assertion inside leaves just the
  // lambda; `stack` then stays 0 and the check below fails as well.
  run_on_configuration_thread([&] {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    other_thread = !pthread_equal(pthread_self(), caller);
  });
  EXPECT_TRUE(other_thread);
  EXPECT_GE(stack, 8u * 1024 * 1024);
}

TEST(ConfigurationThreadDeathTest, AFailureWhileBuildingEndsTheProcessWith101) {
  // In this style gtest starts the test binary again for the dying statement instead of only
  // forking, which matters once a process has threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run_on_configuration_thread([] { throw std::runtime_error("bad asset table"); }),
              ::testing::ExitedWithCode(101), "configuration panicked during creation: bad asset table");
}

TEST(FatalStopDeathTest, WritesTheMessageAndEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The pattern is anchored at both ends, so the message and its line end must be all that is
  // written to standard error.
  EXPECT_EXIT(fatal_stop(run_failed("no display")), ::testing::ExitedWithCode(1),
              "^failed to run Varnex desktop: no display\n$");
}

}  // namespace
}  // namespace varnex
