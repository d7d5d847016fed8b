/*
 * Drives run_tests in remote mode against the loopback platform and checks both ends of it: the
 * request that goes out, and the record and event that come of the reply. A test scripts the POST
 * reply with answer(), calls run(), then looks at the result, at the requests the server kept and
 * at the local tests_run events. The workspace files are laid down once in the fixture's
 * constructor, and the request body and the event expected below follow from them.
 */
#include <gtest/gtest.h>

#include <regex>

#include "fake_platform/run_routes.hpp"
#include "records/json/json.hpp"
#include "run_fixture.hpp"

namespace varnex::test_runs {
namespace {

using namespace std::chrono_literals;
using fake::Reply;
using nlohmann::json;
using testing::put;

class RemoteRun : public testing::RunWorld {
 protected:
  // The "execution":"remote" member of the package file is what picks the mode; no test command
  // file is written, so a local run would have nothing to start.
  RemoteRun() {
    package(R"({"scenarioId":"s","scenarioVersion":"1","manifest":{},"execution":"remote"})");
    put(root() / "src" / "app.py", "print('hi')\n");
    put(root() / "README.md", "# Readme\n");
    // Present in the workspace but expected to stay out of the request: the body matched below
    // names README.md and src/app.py only.
    put(root() / "BRIEF.md", "# brief");
  }
  // The reply stays in force for later requests until the next answer(), so one call can serve two
  // runs and a loop can change the reply row by row.
  void answer(Reply reply) { server.on("POST", fake::runs_path()).reply(std::move(reply)); }
  Result<records::TestRunResult> run() {
    TestRunOptions options;
    // Bounds the row whose reply never comes; its run should end after about three seconds.
    options.remote.request_timeout = 3s;
    return run_tests(sign_in.context(), core, options);
  }
};

TEST_F(RemoteRun, SendsTheFilesAndMapsTheRun) {
  answer(Reply::json_value(200, fake::remote_run_reply_json(fake::remote_run_json())));
  auto result = run();
  ASSERT_TRUE(result) << error_message(result.error());

  const auto sent = server.requests_to("POST", fake::runs_path());
  ASSERT_EQ(sent.size(), 1U);
  // The id differs from run to run, so the body is matched as a pattern. regex_match has to cover
  // the whole body, so one more file or member fails the test.
  const std::regex body(
      R"(\{"clientRunId":"run-[0-9a-f]{32}","files":\{"README.md":"# Readme\\n","src/app.py":"print\('hi'\)\\n"\}\})");
  EXPECT_TRUE(std::regex_match(sent[0].body, body)) << sent[0].body;
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer access-1");

  EXPECT_EQ(result->mode, "remote");
  EXPECT_EQ(result->status, "passed");
  EXPECT_EQ(result->exit_code, std::nullopt);
  EXPECT_EQ(result->passed, 3U);
  EXPECT_EQ(result->failed, 1U);
  EXPECT_EQ(result->errors, 2U);
  // The three counts above make 3 + 1 + 2 = 6, so the total also takes in tests that are none of
  // these.
  EXPECT_EQ(result->total, 10U);
  // The text says 4 failed where the count says 1: the counts come from the reply's summary and
  // are not parsed out of the output.
  EXPECT_EQ(result->stdout_text, "4 failed, 3 passed");
  EXPECT_EQ(result->stderr_text, "");
  EXPECT_TRUE(result->truncated);
  EXPECT_EQ(result->status_reason, "all suites ran");
  EXPECT_EQ(result->run_id, "r-1");
  EXPECT_EQ(result->snapshot_hash, "c0ffee");
  EXPECT_EQ(result->suite_version, "suite-7");
  EXPECT_EQ(result->workspace_fingerprint, workspace_fingerprint(core.state).value());
  // ordered_json keeps members in the order they were written, so the dumps below check the order
  // as well as the values.
  const auto written = nlohmann::ordered_json::parse(varnex::json::to_json_text(*result));
  EXPECT_EQ(written["tests"].dump(),
            R"([{"id":"t1","origin":"provided","outcome":"passed","message":null},)"
            R"({"id":"t2","origin":"hidden","outcome":"failed","message":"expected 2"}])");
  EXPECT_EQ(written["restored_trusted"].dump(), R"(["tests/test_app.py"])");
  EXPECT_EQ(written["ignored"].dump(), R"([{"path":"conftest.py","reason":"trusted file"}])");

  // Recorded locally only; the test command file was never needed.
  const auto events = tests_run_events();
  ASSERT_EQ(events.size(), 1U);
  // Plain nlohmann::json sorts its members by name, so this text is alphabetical whatever order
  // the event line has.
  EXPECT_EQ(events[0]["payload"].dump(),
            R"({"failed":1,"mode":"remote","passed":3,"snapshot_hash":"c0ffee","status":"passed"})");
  EXPECT_TRUE(server.requests_to("POST", "/api/sim/sessions/s-1/events").empty());
}

TEST_F(RemoteRun, ARunWithoutItsOptionalPartsGivesZerosAndNulls) {
  answer(Reply::json_value(200, fake::remote_run_reply_json(
                                    {{"status", "failed"}, {"candidateSnapshotHash", "h"}, {"suiteVersion", "v"}})));
  auto result = run();
  ASSERT_TRUE(result) << error_message(result.error());
  EXPECT_EQ(result->status_reason, std::nullopt);
  EXPECT_EQ(result->passed, 0U);
  EXPECT_EQ(result->errors, 0U);
  EXPECT_EQ(result->total, 0U);
  EXPECT_EQ(result->stdout_text, "");
  EXPECT_FALSE(result->truncated);
}

TEST_F(RemoteRun, CountsNearTheTopAddUpWithoutWrapping) {
  auto run_json = fake::remote_run_json();
  // 4294967295 + 4294967295 + 1 + 1 = 8589934592, which is twice 2^32. A 32-bit sum would come out
  // as 0, so the total has to be added up in a wider type.
  run_json["summary"] = {{"passed", 4294967295U}, {"failed", 4294967295U}, {"errors", 1}, {"skipped", 1}};
  answer(Reply::json_value(200, fake::remote_run_reply_json(run_json)));
  auto result = run();
  ASSERT_TRUE(result) << error_message(result.error());
  EXPECT_EQ(result->total, 8589934592ULL);
}

TEST_F(RemoteRun, FailuresOfTheRunner) {
  struct Case {
    const char* name;
    Reply reply;
    ErrorKind kind;
    std::string text;  // the whole message, or its beginning when it ends in "…"
  };
  const std::string in_progress = "the test run is still in progress on the platform; try again in a moment";
  // A reply with a runId but no run is a run still going on, an Execution error. Without the runId
  // it is not the expected record at all, a Platform error, even though it says "queued".
  const Case cases[] = {
      {"no run member", Reply::json(200, R"({"runId":"r","status":"queued"})"), ErrorKind::Execution, in_progress},
      {"run null", Reply::json(200, R"({"runId":"r","status":"completed","run":null})"), ErrorKind::Execution,
       in_progress},
      {"text after the value",
       Reply::json(200, fake::remote_run_reply_json(fake::remote_run_json()).dump() + " trailing"), ErrorKind::Platform,
       "bad test run response: error decoding response body"},
      {"not the record", Reply::json(200, R"({"status":"queued"})"), ErrorKind::Platform,
       "bad test run response: error decoding response body"},
      {"server error", Reply::json(503, R"({"error":"runner is down"})"), ErrorKind::Platform,
       "run tests: runner is down"},
      {"error without text", Reply::status_only(502), ErrorKind::Platform, "run tests: HTTP 502 Bad Gateway"},
      {"no reply head in time", Reply::never(), ErrorKind::Platform, "could not reach the test runner: …"},
  };
  for (const auto& c : cases) {
    answer(c.reply);
    auto result = run();
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().kind(), c.kind) << c.name;
    if (c.text.ends_with("…")) {
      // The ellipsis takes three bytes in UTF-8, so its size is measured rather than taken as one
      // character.
      EXPECT_TRUE(result.error().text().starts_with(c.text.substr(0, c.text.size() - std::string("…").size())))
          << c.name << ": " << result.error().text();
    } else {
      EXPECT_EQ(result.error().text(), c.text) << c.name;
    }
  }
  // No row may leave an event behind, so this is checked once after all of them.
  EXPECT_TRUE(tests_run_events().empty());
}

TEST_F(RemoteRun, WhiteSpaceAfterTheAnswerIsFineAndEveryCallHasANewId) {
  answer(Reply::json(200, fake::remote_run_reply_json(fake::remote_run_json()).dump() + " \n\t"));
  ASSERT_TRUE(run());
  ASSERT_TRUE(run());
  const auto sent = server.requests_to("POST", fake::runs_path());
  ASSERT_EQ(sent.size(), 2U);
  EXPECT_NE(sent[0].json()["clientRunId"], sent[1].json()["clientRunId"]);
}

}  // namespace
}  // namespace varnex::test_runs
