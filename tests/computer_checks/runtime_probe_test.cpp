/*
 * Tests how an installed Node.js or Python is found, judged and reported. Small functions come
 * first: they read a version from a program's output, read the minimum from a label and put the
 * commands to try in order. The fixture then goes through probe_runtime, which runs shell scripts
 * posing as interpreters and turns the findings into a runtime check and a test runner check. The
 * last test runs single commands directly, to see a hung one killed together with its child.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <thread>

#include "computer_checks/computer_checks.hpp"
#include "session/fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/hang.hpp"

namespace varnex::computer_checks {
namespace {

using namespace std::chrono_literals;
using records::CheckStatus;
using std::nullopt;

TEST(RuntimeVersion, ParsedFromTheFirstUsableRun) {
  // A usable version needs at least a major and a minor number; a missing or unreadable patch
  // becomes 0. In the build 7 case, 7 has no minor part and 4294967296 is one more than 32 bits
  // can hold, so the search moves on to 2.5.9. In the case after it, the largest 32-bit major is
  // kept and the oversized patch becomes 0.
  const std::pair<const char*, std::optional<Version>> cases[] = {
      {"v20.11.1", Version{20, 11, 1}},
      {"Python 3.12.0", Version{3, 12, 0}},
      {"3.12", Version{3, 12, 0}},
      {"Python 3", nullopt},
      {"node version 22", nullopt},
      {"1.2.x", Version{1, 2, 0}},
      {"build 7, version 4294967296.1 then 2.5.9", Version{2, 5, 9}},
      {"4294967295.0.99999999999", Version{4294967295U, 0, 0}},
      {"", nullopt},
  };
  for (const auto& [text, version] : cases) EXPECT_EQ(parse_runtime_version(text), version) << text;
  EXPECT_EQ(take_version_digits("20.11.1-rc"), "20.11.1");
}

TEST(RuntimeVersion, MinimumFromTheLabel) {
  // A minimum needs a plus sign after the number, so "20 or newer" gives none. The patch is
  // dropped: 3.11.4+ becomes 3.11.0, and the 3.12 that follows is ignored. The last label has a
  // no-break space before 18, which does not hide the number.
  const std::pair<const char*, std::optional<Version>> cases[] = {
      {"Node.js 20+", Version{20, 0, 0}},     {"Python 3.11+", Version{3, 11, 0}}, {"Node.js 20 or newer", nullopt},
      {"Python 3.x+", nullopt},               {"Python 3.11.4+ (3.12 too)", Version{3, 11, 0}},
      {"+", nullopt},                         {"Node.js\u00a018+", Version{18, 0, 0}},
  };
  for (const auto& [label, minimum] : cases) EXPECT_EQ(minimum_version_from_label(label), minimum) << label;
}

// The first word moves to the front if it is one of the runtime's own names, and it is not
// repeated later in the list; npm is no such name and leaves node alone. Runtime names match
// exactly, so Node and python3 give an empty list.
TEST(RuntimeCandidates, TheCommandsFirstWordComesFirst) {
  using V = std::vector<std::string>;
  EXPECT_EQ(runtime_candidates("python", "python3 -m unittest"), (V{"python3", "python", "py"}));
  EXPECT_EQ(runtime_candidates("python", "  py -m unittest"), (V{"py", "python", "python3"}));
  EXPECT_EQ(runtime_candidates("python", ""), (V{"python", "py", "python3"}));
  EXPECT_EQ(runtime_candidates("node", "npm test"), (V{"node"}));
  EXPECT_EQ(runtime_candidates("Node", "node --test"), V{});
  EXPECT_EQ(runtime_candidates("python3", "python3 -m unittest"), V{});
}

// Fake interpreters in a folder of their own, which is the whole PATH.
class Probe : public ::testing::Test {
 protected:
  void program(const char* name, const std::string& body) {
    const auto path = temp / "bin" / name;
    testing_support::put(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
  }
  // Reports `version` for --version and loads its test library or not.
  void interpreter(const char* name, const char* version, bool loads = true) {
    program(name, std::string("if [ \"$1\" = --version ]; then echo '") + version + "'; exit 0; fi\nexit " +
                      (loads ? "0" : "1"));
  }
  std::vector<records::EnvironmentCheck> probe(const char* runtime, const char* label, const char* command) {
    ProbeSettings settings;
    settings.search_path = (temp / "bin").string();
    settings.limit = 700ms;
    return probe_runtime(runtime, label, command, settings);
  }
  testing_support::TempDir temp;
};

TEST_F(Probe, FindingsOfTheRuntimeAndItsTestLibrary) {
  const std::string node_fix =
      "Install Node.js 20.0 or newer from https://nodejs.org/en/download (the LTS installer), then reopen Varnex so it "
      "sees the new PATH.";
  interpreter("node", "v18.19.0");
  auto old = probe("node", "Node.js 20+", "node --test");
  ASSERT_EQ(old.size(), 2U);
  EXPECT_EQ(old[0], (records::EnvironmentCheck{"runtime", "Runtime", CheckStatus::warn,
                                               "Node.js 18.19.0 is installed; this task needs Node.js 20+.", node_fix}));
  // The old version does not stop the library probe: 18.19.0 is below 20 and warns, yet the second
  // check passes by itself. The next run turns this round, with a recent version and a library
  // that fails to load.
  EXPECT_EQ(old[1], (records::EnvironmentCheck{"test_runner", "Test runner", CheckStatus::pass,
                                               "node:test is available, so `node --test` can run here.", nullopt}));

  interpreter("node", "v20.0.7", false);
  auto fresh = probe("node", "Node.js 20+", "node --test");
  ASSERT_EQ(fresh.size(), 2U);
  EXPECT_EQ(fresh[0].status, CheckStatus::pass);
  EXPECT_EQ(fresh[0].detail, "Node.js 20.0.7 (`node`)");
  EXPECT_EQ(fresh[0].fix, nullopt);
  EXPECT_EQ(fresh[1], (records::EnvironmentCheck{"test_runner", "Test runner", CheckStatus::warn,
                                                 "Node.js could not load node:test, so the tests cannot run on this "
                                                 "computer.",
                                                 node_fix}));
}

TEST_F(Probe, CommandNamesAndUnusableCandidates) {
  // python3 is tried first and fails; py prints a version but exits 1;
  // python works.
  program("python3", "exit 3");
  program("py", "echo 'Python 3.12.1'; exit 1");
  interpreter("python", "Python 3.11.2");
  // 3.11.2 meets the minimum of 3.11, so the warning comes from the name alone: the usable
  // interpreter is python while the commands say python3. The test runner check still passes.
  auto mismatch = probe("python", "Python 3.11+", "python3 -m unittest");
  ASSERT_EQ(mismatch.size(), 2U);
  EXPECT_EQ(mismatch[0].status, CheckStatus::warn);
  EXPECT_EQ(mismatch[0].detail,
            "Python 3.11.2 is installed as `python`, but the task's commands use `python3`, which is not available "
            "here.");
  EXPECT_EQ(mismatch[0].fix, "Type `python` wherever the task's commands say `python3`.");
  EXPECT_EQ(mismatch[1].status, CheckStatus::pass);

  interpreter("py", "Python 3.12.0");
  auto py = probe("python", "Python 3.11+", "py -m unittest");
  EXPECT_EQ(py[0].detail, "Python 3.12.0 (`py`)");

  auto empty = probe("python", "Python", "");
  ASSERT_EQ(empty.size(), 2U);
  EXPECT_EQ(empty[0].status, CheckStatus::pass);
  EXPECT_EQ(empty[1].detail, "unittest is available, so `` can run here.");
}

TEST_F(Probe, NothingUsableGivesTwoWarningsWithTheNotes) {
  // A version printed by a program that then exits with an error is not accepted, so python gets a
  // note instead of being used.
  program("python", "echo 'Python 3.12.0'; exit 2");
  program("py", "exit 0");  // no version and no note
  program("python3", "exec sleep 300");  // outlasts the bound unless it is killed
  const auto begin = std::chrono::steady_clock::now();
  auto missing = probe("python", "Python 3.11+", "python -m unittest");
  EXPECT_LT(std::chrono::steady_clock::now() - begin, testing_support::kHangBound) << "the silent probe was waited for";
  ASSERT_EQ(missing.size(), 2U);
  const std::string fix =
      "Install Python 3.11 or newer with your system's package manager (the python3 package) or from "
      "https://www.python.org/downloads/, then reopen Varnex.";
  EXPECT_EQ(missing[0], (records::EnvironmentCheck{"runtime", "Runtime", CheckStatus::warn,
                                                   "Python was not found on this computer. `python` was found but did "
                                                   "not report a version. `python3` was found but did not report a "
                                                   "version.",
                                                   fix}));
  EXPECT_EQ(missing[1], (records::EnvironmentCheck{"test_runner", "Test runner", CheckStatus::warn,
                                                   "Cannot run the tests on this computer until the runtime is "
                                                   "installed. The Public tests tab still runs them on Varnex's test "
                                                   "runner.",
                                                   fix}));
}

TEST_F(Probe, RuntimesItCannotCheck) {
  for (const char* runtime : {"python3", "Node", "ruby"}) {
    auto checks = probe(runtime, "Ruby 3+", "rake test");
    ASSERT_EQ(checks.size(), 1U) << runtime;
    EXPECT_EQ(checks[0], (records::EnvironmentCheck{
                             "runtime", "Runtime", CheckStatus::warn, "This app cannot check the \"Ruby 3+\" environment.",
                             "Follow the setup steps for the task; the public tests still run on Varnex's test runner."}));
  }
}

TEST_F(Probe, AHungProbeIsKilledWithItsGroup) {
  const auto pid_file = temp / "pid";
  // The script starts one sleep in the background, saves its process id and then becomes a sleep
  // itself. Killing just the direct child would leave the background one running.
  program("hangs", "sleep 600 & echo $! > '" + pid_file.string() + "'; exec sleep 600");
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_FALSE(run_probe_command(temp / "bin" / "hangs", {"--version"}, 500ms));
  EXPECT_LT(std::chrono::steady_clock::now() - begin, testing_support::kHangBound) << "the hung probe was waited for";
  const int pid = std::stoi(testing_support::slurp(pid_file));
  // Waits up to 3 seconds, in 300 steps of 10 ms. kill with signal 0 tests for existence and also
  // succeeds for a zombie, so the stat file has the last word: empty means gone, and a Z after the
  // closing parenthesis of the name means dead but not yet reaped.
  for (int i = 0; i < 300 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(10ms);
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(text.empty() || text.find(") Z") != std::string::npos) << text;

  program("speaks", "echo out; echo err >&2");
  const auto spoke = run_probe_command(temp / "bin" / "speaks", {}, 5s);
  ASSERT_TRUE(spoke);
  EXPECT_TRUE(spoke->exited_zero);
  EXPECT_EQ(spoke->output, "out\nerr\n");
}

}  // namespace
}  // namespace varnex::computer_checks
