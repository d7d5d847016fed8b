/*
 * Exercises the practice sample from its readiness check to its test run. sample_checks writes a
 * small file and asks node for its version; sample_run_tests writes the given helper and the
 * checks script into the same folder and runs them with node. The fixture supplies a temporary
 * data folder and a chosen environment, whose PATH decides whether a real node, a fake one or none
 * is found. Tests that cannot do without the real one go through the skip macro first, while the
 * size refusal, storage and planted links are tested without it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>
#include <thread>

#include <nlohmann/json.hpp>

#include "computer_checks/computer_checks.hpp"
#include "os/find_executable.hpp"
#include "session/fixture.hpp"
#include "support/ci.hpp"
#include "support/planted_link.hpp"
#include "support/hang.hpp"
#include "support/temp_dir.hpp"
#include "support/umask.hpp"

namespace varnex::computer_checks {
namespace {

using namespace std::chrono_literals;
using testing_support::put;
using testing_support::slurp;

// The delay doubles from 250 and is held at 4000: attempt 3 gives 2000, attempt 4 gives 4000, and
// attempt 5 would be 8000 without the cap. Tests build their variants by replacing text in this
// string or adding to its end, so its final line break matters.
constexpr std::string_view kCorrect = R"(export function retryDelay(attempt) {
  if (!Number.isInteger(attempt) || attempt < 0) throw new RangeError("attempt must be a whole number");
  return Math.min(250 * 2 ** attempt, 4000);
}
export function shouldRetry(status) {
  return status === 429 || status >= 500;
}
)";

// The order is part of the expectation: it must match the order in which the script reports, and
// index 2 is the cap case that a later test looks up by number.
const char* const kCaseIds[] = {
    "first attempt uses the base delay",      "delay doubles between attempts",
    "delay never exceeds the configured cap", "invalid attempts are rejected",
    "rate limits and server errors can retry", "client errors are not retried",
};

std::optional<std::filesystem::path> machine_node() {
  const char* path = std::getenv("PATH");
  return os::find_executable_on_path("node", path != nullptr ? path : "");
}

class Sample : public ::testing::Test {
 protected:
  Sample() {
    folders.app_data = temp / "data";
    settings.limit = 10s;
    // node can be used here although it is declared last, because member initialisers run before
    // the constructor's body. The last two entries are there to be held back: a later test expects
    // just PATH and TMPDIR to reach the child.
    settings.environment = {{"PATH", node ? node->parent_path().string() : ""}, {"TMPDIR", "/tmp"},
                            {"NODE_AUTH_TOKEN", "secret"}, {"HOME", "/home/ana"}};
  }
  std::filesystem::path folder() const { return temp / "data" / "sample-workspace"; }

  testing_support::TempDir temp;
  AppFolders folders;
  SampleSettings settings;
  std::optional<std::filesystem::path> node = machine_node();
};

TEST(SampleScript, SeventeenLinesEndingInLineFeeds) {
  const std::string_view script = sample_checks_script();
  EXPECT_EQ(std::count(script.begin(), script.end(), '\n'), 17);
  EXPECT_TRUE(script.ends_with("\n"));
  EXPECT_EQ(script.find('\r'), std::string_view::npos);
}

TEST_F(Sample, ACorrectRetryHelperPassesEveryCase) {
  if (!node) VARNEX_SKIP_UNLESS_CI("node is not installed");
  auto result = sample_run_tests(folders, kCorrect, settings);
  ASSERT_TRUE(result) << error_message(result.error());
  EXPECT_EQ(result->exit_code, 0) << result->stderr_text;
  std::string expected;
  for (const char* id : kCaseIds) expected += std::string("PASS ") + id + "\n";
  expected += "VARNEX_SAMPLE_RESULT=[";
  for (const char* id : kCaseIds) {
    // Comparing pointers is enough to spot the first entry, since id is copied from the same
    // array; that entry gets no comma before it.
    expected += std::string(id == kCaseIds[0] ? "" : ",") + R"({"id":")" + id +
                R"(","origin":"provided","outcome":"passed"})";
  }
  expected += "]\n";
  EXPECT_EQ(result->stdout_text, expected);
  EXPECT_EQ(slurp(folder() / "retry.mjs"), kCorrect);
  EXPECT_EQ(slurp(folder() / "checks.mjs"), sample_checks_script());
  const std::regex shape(R"(\{"duration_ms":\d+,"exit_code":0,"stderr":"","stdout":"PASS .*\})");
  EXPECT_TRUE(std::regex_match(json::to_json_text(*result), shape)) << json::to_json_text(*result);
}

TEST_F(Sample, AWrongHelperFailsItsCasesWithTheirMessages) {
  if (!node) VARNEX_SKIP_UNLESS_CI("node is not installed");
  std::string wrong(kCorrect);
  // 4000 occurs once in the helper, as the cap. With 8000 in its place the cap case gets 8000
  // where it expects 4000; the exit code becomes 1 while the call itself still succeeds.
  wrong.replace(wrong.find("4000"), 4, "8000");
  auto result = sample_run_tests(folders, wrong, settings);
  ASSERT_TRUE(result) << error_message(result.error());
  EXPECT_EQ(result->exit_code, 1);
  EXPECT_NE(result->stdout_text.find("FAIL delay never exceeds the configured cap\n"), std::string::npos);
  EXPECT_NE(result->stdout_text.find("PASS client errors are not retried\n"), std::string::npos);
  // 21 is the length of the marker. What follows must be the JSON array alone, as parsing would
  // fail on further text after it.
  const std::string line = result->stdout_text.substr(result->stdout_text.find("VARNEX_SAMPLE_RESULT=") + 21);
  const auto parsed = nlohmann::json::parse(line);
  EXPECT_EQ(parsed[2]["outcome"], "failed");
  EXPECT_NE(parsed[2]["message"].get<std::string>().find("8000 !== 4000"), std::string::npos) << parsed[2];
  EXPECT_FALSE(parsed[0].contains("message"));

  auto broken = sample_run_tests(folders, "export const = ;", settings);
  ASSERT_TRUE(broken);
  EXPECT_NE(broken->exit_code, 0);
  EXPECT_NE(broken->stderr_text.find("SyntaxError"), std::string::npos) << broken->stderr_text;
}

TEST_F(Sample, OnlyThePathAndTemporaryFoldersReachTheTests) {
  if (!node) VARNEX_SKIP_UNLESS_CI("node is not installed");
  const std::string spy = std::string(kCorrect) +
                          "console.error(JSON.stringify(Object.keys(process.env).sort()));\n";
  auto result = sample_run_tests(folders, spy, settings);
  ASSERT_TRUE(result) << error_message(result.error());
  EXPECT_EQ(result->stderr_text, "[\"PATH\",\"TMPDIR\"]\n");
}

TEST_F(Sample, ALoopIsKilledAtTheLimit) {
  if (!node) VARNEX_SKIP_UNLESS_CI("node is not installed");
  settings.limit = 1500ms;
  // The pid file is written before the loop begins, and its relative path lands in the sample
  // folder because the tests run there.
  const std::string loop = std::string(kCorrect) +
                           "import { writeFileSync } from 'node:fs';\nwriteFileSync('pid', String(process.pid));\n"
                           "while (true) {}\n";
  const auto begin = std::chrono::steady_clock::now();
  auto result = sample_run_tests(folders, loop, settings);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, testing_support::kHangBound) << "the loop was not killed";
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ErrorKind::Execution);
  EXPECT_EQ(result.error().text(), "Sample test runner timed out after 10 seconds.");
  const int pid = std::stoi(slurp(folder() / "pid"));
  std::string stat;
  // A killed process can linger as a zombie until it is reaped, so an empty stat and state Z both
  // count as dead. The wait gives up after about 3 seconds.
  for (int i = 0; i < 300; ++i) {
    stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty() || stat.find(") Z") != std::string::npos) break;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(stat.empty() || stat.find(") Z") != std::string::npos) << stat;
}

TEST_F(Sample, TheSizeLimitComesBeforeAnyWrite) {
  auto refused = sample_run_tests(folders, std::string(kSampleContentLimit + 1, 'a'), settings);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ErrorKind::Execution);
  EXPECT_EQ(refused.error().text(), "Sample file is too large");
  EXPECT_FALSE(std::filesystem::exists(folder()));
  if (!node) return;
  std::string at_limit(kCorrect);
  // The padding starts with // on a line of its own, so the x characters are a comment and the
  // file stays valid JavaScript at exactly the limit.
  at_limit += "//";
  at_limit.resize(kSampleContentLimit, 'x');
  auto accepted = sample_run_tests(folders, at_limit, settings);
  ASSERT_TRUE(accepted) << error_message(accepted.error());
  EXPECT_EQ(accepted->exit_code, 0) << accepted->stderr_text;
}

TEST_F(Sample, WithoutNode) {
  settings.environment = {{"PATH", (temp / "empty").string()}};
  auto ready = sample_checks(folders, settings);
  ASSERT_TRUE(ready);
  EXPECT_EQ(json::to_json_text(*ready), R"({"runtime":false,"storage":true,"version":null})");
  EXPECT_EQ(slurp(folder() / "readiness.txt"), "Varnex sample environment check");

  auto run = sample_run_tests(folders, kCorrect, settings);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().kind(), ErrorKind::Execution);
  EXPECT_EQ(run.error().text(),
            "Could not start Node.js: No such file or directory. Install Node.js and retry the environment check.");
}

// The sample's folder is the user's own like every folder the client makes,
// and its files are written as new files of the client's: a link planted at
// one of them is removed, never written through.
TEST_F(Sample, ItsFolderIsPrivateAndAPlantedLinkIsNeverWrittenThrough) {
  // Under umask 022 the usual default modes would end up as 0755 and 0644, so the 0700 and 0600
  // expected below have to come from the code under test.
  const testing_support::Umask usual(022);
  settings.environment = {{"PATH", (temp / "empty").string()}};
  ASSERT_TRUE(sample_checks(folders, settings));
  EXPECT_EQ(testing_support::mode_of(folder()), 0700u) << std::oct << testing_support::mode_of(folder());
  EXPECT_EQ(testing_support::mode_of(folder() / "readiness.txt"), 0600u);

  for (const char* name : {"retry.mjs", "checks.mjs", "readiness.txt"}) {
    for (const auto kind : testing_support::kPlantedLinks) {
      SCOPED_TRACE(name);
      const testing_support::OutsideFile outside(temp / "outside" / name, kind, folder() / name);
      (void)sample_run_tests(folders, kCorrect, settings);  // fails without node, after writing
      // Both calls are needed to cover the three names: the test run writes the two .mjs files,
      // this one writes readiness.txt.
      ASSERT_TRUE(sample_checks(folders, settings));
      outside.expect_untouched(folder() / name);
    }
  }
  EXPECT_EQ(slurp(folder() / "retry.mjs"), kCorrect);
  EXPECT_EQ(slurp(folder() / "checks.mjs"), sample_checks_script());
}

TEST_F(Sample, TheVersionProbe) {
  struct Case {
    const char* name;
    std::string script;
    const char* reply;
  };
  // Runtime and version are separate answers: a node that prints v9 but exits with 2 has its
  // trimmed version reported with runtime false.
  const Case cases[] = {
      {"prints its version", "echo v20.11.1", R"({"runtime":true,"storage":true,"version":"v20.11.1"})"},
      {"fails but prints", "echo '  v9 '; exit 2", R"({"runtime":false,"storage":true,"version":"v9"})"},
      {"hangs", "exec sleep 600", R"({"runtime":false,"storage":true,"version":null})"},
  };
  settings.limit = 700ms;
  settings.environment = {{"PATH", (temp / "bin").string()}};
  for (const auto& c : cases) {
    put(temp / "bin" / "node", "#!/bin/sh\n" + c.script + "\n");
    ::chmod((temp / "bin" / "node").c_str(), 0755);
    const auto begin = std::chrono::steady_clock::now();
    auto ready = sample_checks(folders, settings);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, testing_support::kHangBound) << c.name;
    ASSERT_TRUE(ready) << c.name;
    EXPECT_EQ(json::to_json_text(*ready), c.reply) << c.name;
  }
  // A data folder that is not set: the one error.
  AppFolders unset;
  auto none = sample_checks(unset, settings);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind(), ErrorKind::NoSession);
  put(temp / "blocker", "a file where the data folder should be");
  // A folder cannot be made below a regular file, so storage is false while the call still
  // succeeds; a data folder that is not set is an error instead.
  AppFolders blocked{temp / "blocker" / "inner", std::nullopt};
  auto unwritable = sample_checks(blocked, settings);
  ASSERT_TRUE(unwritable);
  EXPECT_FALSE(unwritable->storage);
}

}  // namespace
}  // namespace varnex::computer_checks
