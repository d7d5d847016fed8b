/*
 * Runs real stub commands through run_tests and checks what comes back, what is recorded and which
 * processes are left. A test stores a command in the workspace with test_command, may change the
 * session state, the environment or the package file, and then runs it with short limits. The
 * session must be active and the package must not ask for a remote run, or the local path is not
 * taken. Time bounds guard the tests that could hang, so a regression shows up as a failure
 * instead of a stuck suite.
 */
#include <gtest/gtest.h>

#include <regex>

#include "records/json/json.hpp"
#include "run_fixture.hpp"
#include "session/file_io.hpp"
#include "support/fifo.hpp"
#include "support/hang.hpp"

namespace varnex::test_runs {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::RunWorld;
using testing::slurp;
using testing_support::kFaultWait;
using testing_support::kHangBound;

// The 20 s default is meant for commands that finish by themselves; tests that need the deadline
// to strike pass a shorter one.
TestRunOptions quick(std::chrono::milliseconds deadline = 20s) {
  TestRunOptions options;
  options.local.deadline = deadline;
  options.local.kill_grace = 2s;
  return options;
}

class LocalRun : public RunWorld {};

TEST_F(LocalRun, OutcomesOfStubCommands) {
  using std::nullopt;
  struct Case {
    const char* name;
    std::string script;
    std::chrono::milliseconds deadline;
    const char* status;
    std::optional<std::int64_t> exit_code;
    std::size_t stdout_bytes;
    bool truncated;
    std::optional<std::uint64_t> total;
  };
  const std::string summary = "==== 3 failed, 10 passed in 0.52s ====";
  // The summary line has 38 characters and echo adds a newline, so 39 bytes are expected, with a
  // total of 3 + 10 = 13. The cap is 262144 bytes: reaching it exactly is still a complete run,
  // while one more byte sets output_limit and truncated but keeps the exit code. A timeout has no
  // exit code. Death by signal 9 is reported the way a shell does it, as 128 + 9 = 137.
  const Case cases[] = {
      {"failing tests", "echo '" + summary + "'; exit 1", 20s, "completed", 1, summary.size() + 1, false, 13},
      {"output exactly at the cap", "head -c 262144 /dev/zero | tr '\\000' a", 20s, "completed", 0, 262144, false,
       nullopt},
      {"one byte past the cap", "head -c 262145 /dev/zero | tr '\\000' a", 20s, "output_limit", 0, 262144, true,
       nullopt},
      {"a silent sleeper", "exec sleep 30", 600ms, "timeout", nullopt, 0, false, nullopt},
      {"a signal death", "kill -KILL $$", 20s, "completed", 137, 0, false, nullopt},
  };
  for (const auto& c : cases) {
    test_command(json::array({"sh", "-c", c.script}));
    const auto begin = std::chrono::steady_clock::now();
    auto result = run_tests(sign_in.context(), core, quick(c.deadline));
    ASSERT_TRUE(result) << c.name << ": " << error_message(result.error());
    EXPECT_LT(std::chrono::steady_clock::now() - begin, kHangBound) << c.name;
    EXPECT_EQ(result->mode, "local") << c.name;
    EXPECT_EQ(result->status, c.status) << c.name;
    EXPECT_EQ(result->exit_code, c.exit_code) << c.name;
    EXPECT_EQ(result->stdout_text.size(), c.stdout_bytes) << c.name;
    EXPECT_EQ(result->truncated, c.truncated) << c.name;
    EXPECT_EQ(result->total, c.total) << c.name;
  }
}

TEST_F(LocalRun, StandardErrorPastTheCapKeepsAPrefixAndNeverTruncates) {
  test_command(json::array({"sh", "-c", "head -c 300000 /dev/zero | tr '\\000' e >&2; echo '1 passed'"}));
  auto result = run_tests(sign_in.context(), core, quick());
  ASSERT_TRUE(result) << error_message(result.error());
  EXPECT_EQ(result->status, "completed");
  EXPECT_FALSE(result->truncated);
  EXPECT_LE(result->stderr_text.size(), kOutputLimit);
  // The kept prefix may fall short of the cap, but by less than one pipe read, so the test gives a
  // range instead of an exact size. Status and truncated depend on standard output alone, and the
  // pass count still comes from there.
  EXPECT_GT(result->stderr_text.size(), kOutputLimit - os::kPipeReadBytes);
  EXPECT_EQ(result->stderr_text, std::string(result->stderr_text.size(), 'e'));
  EXPECT_EQ(result->passed, 1U);
}

TEST_F(LocalRun, ABackgroundChildHoldingThePipeEndsWithItsGroupAtTheDeadline) {
  const auto pid_file = dir.path() / "grandchild";
  // The shell exits at once, but the background sleep has inherited its output pipe and keeps it
  // open. Waiting for end of file would therefore last 600 s; the deadline has to cut it short.
  test_command(json::array({"sh", "-c", "sleep 600 & echo $! > '" + pid_file.string() + "'; echo started"}));
  const auto begin = std::chrono::steady_clock::now();
  auto result = run_tests(sign_in.context(), core, quick(800ms));
  ASSERT_TRUE(result) << error_message(result.error());
  EXPECT_LT(std::chrono::steady_clock::now() - begin, kHangBound) << "waited for the grandchild";
  EXPECT_EQ(result->status, "timeout");
  // The shell itself ended normally, yet the run counts as timed out and carries no exit code,
  // while the output read so far is kept.
  EXPECT_EQ(result->exit_code, std::nullopt);
  EXPECT_EQ(result->stdout_text, "started\n");
  // Ending only the shell would leave the sleep running, so the stored process id is used to check
  // that the whole group went.
  EXPECT_TRUE(testing::eventually_stopped(std::stoi(slurp(pid_file))));
}

TEST_F(LocalRun, AStopRequestEndsTheRunAndItsGroup) {
  const auto pid_file = dir.path() / "grandchild";
  test_command(json::array({"sh", "-c", "sleep 600 & echo $! > '" + pid_file.string() + "'; exec sleep 600"}));
  std::stop_source closing;
  // The deadline is far past the bound: only the stop can end the run in time.
  TestRunOptions options = quick(kFaultWait);
  options.local.stop = closing.get_token();
  // The stop is held back until the process id is in the file, so that a grandchild really exists
  // when it arrives. The wait has its own bound, so the thread ends even if the command never
  // starts.
  std::thread stopper([&] {
    const auto until = std::chrono::steady_clock::now() + kHangBound;
    while (slurp(pid_file).empty() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    closing.request_stop();
  });
  const auto begin = std::chrono::steady_clock::now();
  auto result = run_tests(sign_in.context(), core, options);
  // Join before the first ASSERT: a failing one returns from the test, and destroying a thread
  // that is still joinable would terminate the program.
  stopper.join();
  ASSERT_TRUE(result) << error_message(result.error());
  EXPECT_LT(std::chrono::steady_clock::now() - begin, kHangBound) << "the stop did not end the run";
  // A stopped run reports the same status as one that ran out of time.
  EXPECT_EQ(result->status, "timeout");
  EXPECT_TRUE(testing::eventually_stopped(std::stoi(slurp(pid_file))));
  EXPECT_TRUE(tests_run_events().empty());  // closing does not wait on the platform
}

TEST_F(LocalRun, TheChildSeesACleanedEnvironment) {
  fake::ScopedEnv env;
  env.set("npm_config_authtoken", "t1").set("MY_PRIVATE_DIR", "/p").set("Api_Key", "k").set("HOME", "/home/ana");
  env.set("PATH", "/somewhere/else:/usr/bin:/bin").set("PYTHONNOUSERSITE", "0");
  test_command(json::array({"env"}));
  auto result = run_tests(sign_in.context(), core, quick());
  ASSERT_TRUE(result) << error_message(result.error());
  const std::string& out = result->stdout_text;
  // These are searched for anywhere in the output. PYTHONNOUSERSITE is listed with its old value
  // because the name itself stays, now set to 1.
  for (const char* gone : {"npm_config_authtoken=", "MY_PRIVATE_DIR=", "Api_Key=", "/somewhere/else",
                           "PYTHONNOUSERSITE=0"}) {
    EXPECT_EQ(out.find(gone), std::string::npos) << gone;
  }
  for (const char* kept : {"\nHOME=/home/ana\n", "\nPATH=/usr/local/bin:/usr/bin:/bin\n",
                           "\nPYTHONDONTWRITEBYTECODE=1\n", "\nPYTHONNOUSERSITE=1\n"}) {
    // The added newline lets the first line of the output match too, and the one that opens each
    // pattern keeps PATH= from matching the tail of a longer name.
    EXPECT_NE(("\n" + out).find(kept), std::string::npos) << kept;
  }
}

TEST_F(LocalRun, AFinishedRunIsRecordedAndAnsweredInTheDeclaredForm) {
  test_command(json::array({"sh", "-c", "echo '2 passed'"}));
  auto result = run_tests(sign_in.context(), core, quick());
  ASSERT_TRUE(result) << error_message(result.error());

  const auto events = tests_run_events();
  ASSERT_EQ(events.size(), 1U);
  // The output names no failures, so failed is null and not 0. The duration differs from run to
  // run and is taken from the result.
  EXPECT_EQ(events[0]["payload"].dump(),
            json({{"status", "completed"}, {"passed", 2}, {"failed", nullptr}, {"duration_ms", result->duration_ms}})
                .dump());
  // The record goes to the platform as well (the run waits for it).
  EXPECT_EQ(server.requests_to("POST", "/api/sim/sessions/s-1/events").size(), 1U);

  const std::string written = varnex::json::to_json_text(*result);
  // The pattern must match the whole text, so it fixes the order of the keys as well as their
  // values. Only the duration and the 64 hex digits of the fingerprint may vary. In the raw string
  // \\n stands for a backslash and an n, the escaped newline of the JSON text.
  const std::regex shape(
      R"(\{"mode":"local","status":"completed","exit_code":0,"passed":2,"failed":null,"total":2,"duration_ms":\d+,)"
      R"("stdout":"2 passed\\n","stderr":"","truncated":false,"status_reason":null,"run_id":null,)"
      R"("snapshot_hash":null,"workspace_fingerprint":"[0-9a-f]{64}","suite_version":null,"tests":\[\],)"
      R"("errors":null,"restored_trusted":\[\],"ignored":\[\]\})");
  EXPECT_TRUE(std::regex_match(written, shape)) << written;
}

TEST_F(LocalRun, CommandsThatCannotStartAreErrorsAndRecordNothing) {
  struct Case {
    std::optional<json> command;
    std::string text;
  };
  // A bare name that no search place has and a path that is missing give the same message. An
  // empty array, a value that is not an array and an absent file are told apart, each with its own
  // text.
  const Case cases[] = {
      {json::array({"varnex-no-such-runner"}), "failed to spawn test runner: No such file or directory"},
      {json::array({"./missing.sh"}), "failed to spawn test runner: No such file or directory"},
      {json::array(), "scenario has no test command"},
      {json::object({{"cmd", "pytest"}}), "bad test command"},
      {std::nullopt, "this assignment does not declare a local test command"},
  };
  for (const auto& c : cases) {
    // The file left by the previous case has to go first, or the last case, which writes none,
    // would find the old command.
    std::filesystem::remove(root() / ".varnex" / "test-command.json");
    if (c.command) test_command(*c.command);
    auto result = run_tests(sign_in.context(), core, quick());
    ASSERT_FALSE(result) << c.text;
    EXPECT_EQ(result.error().kind(), ErrorKind::Execution);
    EXPECT_EQ(result.error().text(), c.text);
  }
  EXPECT_TRUE(tests_run_events().empty());
}

TEST_F(LocalRun, OnlyAnActiveSessionRuns) {
  test_command(json::array({"true"}));
  // Before activation the error is NoSession and after submission AlreadySubmitted, so callers can
  // tell the two refusals apart.
  core.state.update([](session::SessionFields& f) { f.status = session::SessionStatus::joined; });
  auto joined = run_tests(sign_in.context(), core, quick());
  ASSERT_FALSE(joined);
  EXPECT_EQ(joined.error().kind(), ErrorKind::NoSession);
  core.state.update([](session::SessionFields& f) { f.status = session::SessionStatus::submitted; });
  auto submitted = run_tests(sign_in.context(), core, quick());
  ASSERT_FALSE(submitted);
  EXPECT_EQ(submitted.error().kind(), ErrorKind::AlreadySubmitted);
}

TEST_F(LocalRun, OnlyTheExactRemoteTextChoosesThePlatform) {
  test_command(json::array({"true"}));
  // Wrong case, a number, broken JSON, an array and a leading space all mean a local run; none of
  // them is an error.
  for (const char* text : {R"({"execution":"Remote"})", R"({"execution":1})", "{not json", R"(["remote"])",
                           R"({"execution":" remote"})"}) {
    package(text);
    EXPECT_FALSE(package_requests_remote_run(root())) << text;
    auto result = run_tests(sign_in.context(), core, quick());
    ASSERT_TRUE(result) << text;
    EXPECT_EQ(result->mode, "local") << text;
  }
  package(R"({"scenarioId":"x","execution":"remote"})");
  // Here just the decision is checked and no run is started.
  EXPECT_TRUE(package_requests_remote_run(root()));
}

// Nobody writes to a FIFO there: reading it must not wait for a writer.
TEST_F(LocalRun, APackageFileThatIsAFifoIsNamedAndTheRunIsLocalAtOnce) {
  test_command(json::array({"true"}));
  const auto fifo = root() / ".varnex" / "package.json";
  testing_support::plant_fifo(fifo);
  // Opening a FIFO for reading normally blocks until a writer opens it, so the call runs under a
  // deadline instead of directly in the test.
  auto read = testing_support::within_deadline(fifo, [&] { return session::read_package_description(root()); });
  EXPECT_TRUE(read.in_time) << "reading the package file waited for a writer";
  ASSERT_FALSE(read.value);
  EXPECT_EQ(read.value.error().kind(), ErrorKind::Io);
  EXPECT_EQ(read.value.error().text(), "package.json is a FIFO, not a regular file");

  auto run = testing_support::within_deadline(fifo, [&] { return run_tests(sign_in.context(), core, quick()); });
  EXPECT_TRUE(run.in_time) << "run_tests waited for a writer";
  ASSERT_TRUE(run.value) << error_message(run.value.error());
  // The package file that cannot be read does not fail the run; it merely counts as not asking for
  // the platform.
  EXPECT_EQ(run.value->mode, "local");
}

}  // namespace
}  // namespace varnex::test_runs
