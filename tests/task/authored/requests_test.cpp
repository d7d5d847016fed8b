// The view, the setup steps and the workbench requests as the platform
// receives them, and what each makes of the answer, over real HTTP against
// the loopback platform.
#include <chrono>

#include "authored_fixture.hpp"

namespace varnex::task::authored::testing {
namespace {

using fake::Reply;
using Json = nlohmann::json;

// One row of the request tables, played by expect_call. The answer goes out with status 200, run
// makes the call, and the other fields say what must have been sent and handed back.
struct Call {
  std::string name;
  std::string method;
  std::string suffix;  // after /authored
  Json answer;
  std::function<Result<Json>(AuthoredState&)> run;
  std::optional<std::string> body;  // exact bytes; none: no body
  std::optional<int> timeout;       // seconds; none: the client's own
  // Holds either the member handed back or the error, so rows that succeed and rows that fail
  // share a table.
  Result<Json> expected;
};

// Signs in before each test and records the timeout of the requests it sees. The timeout is a
// client setting that the server does not receive, so it is caught in the observe_request hook.
// Each access to timeouts holds seen_lock.
class Requests : public AuthoredWorld {
 protected:
  Requests() {
    sign_in.sign_in_as();
    state.eng.observe_request = [this](const platform::HttpRequest& request) {
      std::lock_guard hold(seen_lock);
      timeouts.push_back(request.timeout);
    };
  }

  // Plays one row: clears what was recorded before, sets the reply, runs the call, then checks the
  // result, the one request sent and its timeout. A failing ASSERT leaves just this function, so a
  // table loop in the caller goes on with the next row.
  void expect_call(const Call& c) {
    SCOPED_TRACE(c.name);
    server.clear_requests();
    {
      std::lock_guard hold(seen_lock);
      timeouts.clear();
    }
    server.on(c.method, authored_path(c.suffix)).reply(Reply::json_value(200, c.answer));
    auto got = c.run(state);
    if (c.expected) {
      ASSERT_TRUE(got) << error_message(got.error());
      EXPECT_EQ(*got, *c.expected);
    } else {
      ASSERT_FALSE(got) << got->dump();
      EXPECT_EQ(got.error(), c.expected.error());
    }
    const auto sent = server.requests_to(c.method, authored_path(c.suffix));
    ASSERT_EQ(sent.size(), 1u);
    if (c.body) {
      EXPECT_EQ(sent[0].body, *c.body);
    } else {
      EXPECT_TRUE(sent[0].body.empty());
    }
    std::lock_guard hold(seen_lock);
    ASSERT_EQ(timeouts.size(), 1u);
    // A row without a timeout and a request without one both count as 60 seconds, so such a row
    // also passes if the client sets 60 itself. A row with 30 needs exactly 30,000 ms.
    const auto expected_timeout = std::chrono::milliseconds(std::chrono::seconds(c.timeout.value_or(60)));
    EXPECT_EQ(timeouts[0].value_or(std::chrono::seconds(60)), expected_timeout);
  }

  // Fails and sends nothing.
  void expect_refused(const char* name, const std::function<Result<Json>()>& run, const AppError& error) {
    SCOPED_TRACE(name);
    server.clear_requests();
    auto got = run();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), error);
    // Just the task requests are barred: a request on a path without /api/eng/ does not fail this
    // check.
    for (const auto& request : server.requests()) EXPECT_EQ(request.path.find("/api/eng/"), std::string::npos);
  }

  std::mutex seen_lock;
  std::vector<std::optional<std::chrono::milliseconds>> timeouts;
};

// Wraps the text as a failed Result, so a row can name an error where others name a value.
Result<Json> platform_error(std::string text) { return fail(AppError::platform(std::move(text))); }

// The member comes back as it is, whatever its type, and x beside it is dropped. A null view is a
// result, while a missing one, or an array as the whole answer, is a platform error.
TEST_F(Requests, TheViewAndTheStepsHandOnTheViewMember) {
  const auto view = [](AuthoredState& s) { return eng_authored_view(s, kTaskId); };
  // Giving no choice goes out as false: the body expected for this call has continueWithoutCheck
  // false.
  const auto consent = [](AuthoredState& s) { return eng_authored_action(s, kTaskId, "consent", std::nullopt); };
  const auto ready = [](AuthoredState& s) { return eng_authored_action(s, kTask, "environment_ready", true); };
  const auto start = [](AuthoredState& s) { return eng_authored_action(s, kTask, "start", false); };
  // Bodies are compared byte by byte, so the order of the keys and the lack of spaces count too.
  const std::string off = R"({"action":"consent","continueWithoutCheck":false})";
  // clang-format off
  const Call calls[] = {
      {"view", "GET", "", {{"view", {{"b", 1}, {"a", {2}}}}, {"x", 1}}, view, std::nullopt, std::nullopt,
       Json{{"b", 1}, {"a", {2}}}},
      {"null view", "GET", "", {{"view", nullptr}}, view, std::nullopt, std::nullopt, Json(nullptr)},
      {"view as an array", "GET", "", Json::array({1}), view, std::nullopt, std::nullopt,
       platform_error("load work sample: unexpected response (no view)")},
      {"no view", "GET", "", Json::object(), view, std::nullopt, std::nullopt,
       platform_error("load work sample: unexpected response (no view)")},
      {"consent", "POST", "", {{"view", "v"}}, consent, off, 30, Json("v")},
      {"environment ready", "POST", "", {{"view", 3}}, ready,
       R"({"action":"environment_ready","continueWithoutCheck":true})", 30, Json(3)},
      {"start", "POST", "", {{"view", nullptr}}, start, R"({"action":"start","continueWithoutCheck":false})", 30,
       Json(nullptr)},
      {"step without view", "POST", "", {{"views", 1}}, consent, off, 30,
       platform_error("update work sample: unexpected response (no view)")},
  };
  // clang-format on
  for (const auto& c : calls) expect_call(c);

  // A step has to match exactly: another case, a blank on either side and the empty name are all
  // refused.
  for (const char* step : {"Start", " start", "start ", ""}) {
    expect_refused(
        step, [&] { return eng_authored_action(state, kTask, step, true); },
        AppError::execution("unknown setup step"));
  }
  // Both arguments are bad and the error names the id, so the id is checked before the step.
  expect_refused(
      "bad id before bad step", [&] { return eng_authored_action(state, "task-1", "Start", std::nullopt); },
      AppError::not_found("engineering task"));
  expect_refused(
      "bad id", [&] { return eng_authored_view(state, "task-1"); }, AppError::not_found("engineering task"));
}

TEST_F(Requests, WorkbenchRequestsSendTheirBodiesAndTakeOneMember) {
  write_record();
  write_project({{"README.md", "# Shop\n"}, {"src/a.py", "x = 1\r\n"}});
  // The \r\n here is the JSON escape for the file's real line end, which must go out unconverted.
  const std::string files =
      R"([{"content":"# Shop\n","path":"README.md"},{"content":"x = 1\r\n","path":"src/a.py"}])";
  const std::string four_thousand(4000, 'm');
  // A missing report counts as null, whereas the thread, team, terminal and workspace test calls
  // fail when their member is missing.
  const auto report = [](AuthoredState& s) { return eng_authored_report(s, kTaskId); };
  const auto thread = [](AuthoredState& s) { return eng_authored_collaboration(s, kTask); };
  const auto team = [&](AuthoredState& s) {
    // Untrimmed this is 4,004 characters: two blanks, 4,000 letters and two more blanks, one of
    // them the wide space U+3000. It is within the limit of 4,000 because trimming comes before
    // counting.
    return eng_authored_team(s, kTask, "", " \n" + four_thousand + "\t\u3000", "");
  };
  // The blanks around a command must reach the platform, unlike those around a message.
  const auto terminal = [](AuthoredState& s) { return eng_authored_terminal(s, kTask, "  ls -la "); };
  const auto tests = [](AuthoredState& s) { return eng_authored_run_tests(s, kTask, "workspace"); };
  const auto check = [](AuthoredState& s) { return eng_authored_run_tests(s, kTask, "environment_check"); };
  // clang-format off
  const Call calls[] = {
      {"report", "GET", "/report", {{"report", {{"score", 3}}}}, report, std::nullopt, std::nullopt,
       Json{{"score", 3}}},
      {"report null", "GET", "/report", {{"report", nullptr}}, report, std::nullopt, std::nullopt, Json(nullptr)},
      {"report missing", "GET", "/report", Json::object(), report, std::nullopt, std::nullopt, Json(nullptr)},
      {"report as an array", "GET", "/report", Json::array(), report, std::nullopt, std::nullopt, Json(nullptr)},
      {"thread", "GET", "/collaboration", {{"collaboration", nullptr}}, thread, std::nullopt, std::nullopt,
       Json(nullptr)},
      {"thread missing", "GET", "/collaboration", Json::object(), thread, std::nullopt, std::nullopt,
       platform_error("load team thread: unexpected response (no collaboration)")},
      {"team message trimmed", "POST", "/team", {{"collaboration", {1}}}, team,
       R"({"body":")" + four_thousand + R"(","clientMsgId":"","teammateId":""})", 120, Json{1}},
      {"team answer without thread", "POST", "/team", {{"run", 1}}, team,
       R"({"body":")" + four_thousand + R"(","clientMsgId":"","teammateId":""})", 120,
       platform_error("send message: unexpected response (no collaboration)")},
      {"terminal as typed", "POST", "/terminal", {{"run", "out"}}, terminal,
       R"({"files":)" + files + R"(,"input":"  ls -la "})", 200, Json("out")},
      {"terminal without run", "POST", "/terminal", Json::object(), terminal,
       R"({"files":)" + files + R"(,"input":"  ls -la "})", 200,
       platform_error("run terminal command: unexpected response (no run)")},
      {"workspace tests", "POST", "/public-tests", {{"run", {{"passed", 2}}}}, tests,
       R"({"files":)" + files + R"(,"purpose":"workspace"})", 150, Json{{"passed", 2}}},
      {"tests without run", "POST", "/public-tests", {{"report", 1}}, tests,
       R"({"files":)" + files + R"(,"purpose":"workspace"})", 150,
       platform_error("run public tests: unexpected response (no run)")},
  };
  // clang-format on
  for (const auto& c : calls) expect_call(c);

  // The environment check reads no file: it works before there is a folder.
  std::filesystem::remove_all(project_dir());
  // The record goes as well. A workspace run without it is refused, as the next test shows, while
  // this call still sends a body, one with no files member.
  std::filesystem::remove(state_file("json"));
  expect_call({"environment check",
               "POST",
               "/public-tests",
               {{"run", nullptr}},
               check,
               R"({"purpose":"environment_check"})",
               150,
               Json(nullptr)});
}

TEST_F(Requests, WorkbenchChecksRefuseBeforeAnythingIsSent) {
  const std::string message = "write a message of up to 4,000 characters";
  const std::string command = "type a command of up to 4,000 characters";
  std::string two_byte;
  // Each character takes two bytes, so the text is 4,000 characters but 8,000 bytes.
  for (int i = 0; i < 4000; ++i) two_byte += "\xc3\xa9";
  server.on("POST", authored_path("/team")).reply(Reply::json_value(200, {{"collaboration", 1}}));
  ASSERT_TRUE(eng_authored_team(state, kTask, "t", two_byte, "c"));  // characters, not bytes, count
  server.clear_requests();

  expect_refused(
      "message of blanks", [&] { return eng_authored_team(state, kTask, "t", " \n\t ", "c"); },
      AppError::execution(message));
  // Trimming takes off the two blanks and leaves 4,001 characters, one too many.
  expect_refused(
      "message of 4,001",
      [&] { return eng_authored_team(state, kTask, "t", " " + std::string(4001, 'm') + " ", "c"); },
      AppError::execution(message));
  expect_refused(
      "command of blanks", [&] { return eng_authored_terminal(state, kTask, "  \n"); }, AppError::execution(command));
  // One blank, 3,999 letters and one blank make 4,001. Counted after trimming it would be 3,999
  // and pass. No project was written in this test, so the length is checked before the record is
  // looked up.
  expect_refused(
      "command counted as typed",
      [&] { return eng_authored_terminal(state, kTask, " " + std::string(3999, 'l') + " "); },
      AppError::execution(command));
  // These too fail on the name and not on the missing project, so the purpose is checked first.
  for (const char* purpose : {"Workspace", " workspace", "environment-check", ""}) {
    expect_refused(
        purpose, [&] { return eng_authored_run_tests(state, kTask, purpose); },
        AppError::execution("unknown test run"));
  }
  const AppError no_record = AppError::not_found("the project folder for this task (download the starter first)");
  expect_refused(
      "workspace tests without a project", [&] { return eng_authored_run_tests(state, kTask, "workspace"); },
      no_record);
  expect_refused(
      "terminal without a project", [&] { return eng_authored_terminal(state, kTask, "ls"); }, no_record);
  expect_refused(
      "bad id", [&] { return eng_authored_report(state, "x"); }, AppError::not_found("engineering task"));
}

}  // namespace
}  // namespace varnex::task::authored::testing
