/*
 * Drives an InvokeSession inside the test process: a script goes in through a string stream, real
 * worker pools run a small table of commands, and each printed line is parsed as JSON. The
 * commands are made to finish out of order, emit events, open addresses, wait for a folder or
 * fail, so the tests can check how replies, events and input lines are matched up. Output is read
 * after `session.run` has returned, when the calls have answered. The handlers capture the
 * fixture, so the pools must be idle before it goes away.
 */
#include "main/invoke_session.hpp"

#include <latch>
#include <sstream>

#include <gtest/gtest.h>

#include "auth/auth.hpp"
#include "command/app_state.hpp"
#include "command/command_row.hpp"
#include "os/credential_store_memory.hpp"
#include "version/version_check.hpp"
#include "task/standard/standard.hpp"

namespace varnex {
namespace {

using nlohmann::json;

// The runner over a table of its own, fed a whole script at once.
class Invoke : public ::testing::Test {
 protected:
  Invoke() {
    using namespace args;
    // `slow` answers only after `fast` has run, so replies come out of order.
    table.add(async_command("slow", with_args(), [this] {
      // Blocks a worker until `fast` has run, so a script with `slow` must also hold `fast` or the
      // run would not end.
      fast_ran.wait();
      return "slow";
    }));
    table.add(async_command("fast", with_args(args::app()), [this](AppHandle& app) {
      // The event goes out before the latch opens; the other way round, the reply of `slow` could
      // be printed ahead of it.
      app.events().emit("fast-ran", nullptr);
      // The latch goes from 1 to 0 once and cannot be reset, so a test may call `fast` a single
      // time.
      fast_ran.count_down();
      return "fast";
    }));
    table.add(async_command("progress", with_args(args::app(), text("id")), [](AppHandle& app, std::string id) {
      app.events().emit("eng-upload-progress", json{{"attempt_id", id}, {"phase", "packaging"}});
      auto opened = app.open_url("https://varnex.test/a/" + id);
      return opened.has_value();
    }));
    table.add(async_command("pick", with_args(args::app()), [this](AppHandle& app) {
      // The wait for a folder is moved to the blocking pool. Capturing `app` by reference works
      // because the handler needs the job's value and so outlasts the job.
      return state.runtime.blocking().run([&] { return app.pick_folder("Choose a project folder"); }).value();
    }));
    // The synchronous variant waits inside the call itself, so the session has to read the answer
    // from the input while the call is still under way.
    table.add(sync_command("pick_here", with_args(args::app()),
                           [](AppHandle& app) { return app.pick_folder("Choose your copy of this project").value(); }));
    table.add(async_command("bytes", with_args(), []() -> Result<RawBytes> { return RawBytes{"hi\n"}; }));
    table.add(sync_command("fails", with_args(), []() -> Result<void> { return fail(AppError::no_session()); }));
    table.add(sync_command("written", with_args(text("text")), [](std::string text) { return text; }, WriteJsonText{}));
  }

  // Handlers use the latch and the state through `this`; waiting here lets the last of them end
  // before any member is destroyed.
  ~Invoke() override {
    runtime.workers().wait_idle();
    runtime.blocking().wait_idle();
  }

  std::vector<json> run(const std::string& script, std::optional<std::vector<std::string>> start = std::nullopt) {
    std::istringstream in(script);
    std::ostringstream out;
    InvokeSession session(in, out, std::move(start));
    session.listen([&session](std::string_view payload) {
      session.events().emit("deep-link-seen", json::parse(payload));
    });
    session.run(dispatcher);
    std::vector<json> lines;
    std::istringstream printed(out.str());
    for (std::string line; std::getline(printed, line);) lines.push_back(json::parse(line));
    return lines;
  }

  static const json* reply_of(const std::vector<json>& lines, int n) {
    for (const auto& l : lines) {
      if (l.contains("n") && l["n"] == n) return &l;
    }
    return nullptr;
  }

  // Members are built in the order written, and later ones are built from earlier ones: the error
  // log from the clock, the runtime from the log, the dispatcher from table, workers and log.
  // Moving one up would hand over an object not yet built.
  std::latch fast_ran{1};
  SystemClock clock;
  RecentErrorLog recent_errors{clock};
  runtime::Runtime runtime{recent_errors, {4, 2}};
  AppFolders folders;
  task::folders::EngDirs eng_dirs;
  version::VersionCheckCache version_check{clock};
  config::DesktopConfigCache desktop_config;
  auth::AuthContext auth{std::make_shared<os::MemoryCredentialStore>(), clock, desktop_config, recent_errors};
  task::standard::EngState eng_state{eng_dirs, auth};
  AppState state{runtime, clock, folders, eng_dirs, version_check, recent_errors, auth, eng_state};
  CommandTable table;
  Dispatcher dispatcher{table, runtime.workers(), recent_errors};
};

// Seven input lines give six replies, as the blank second line has none, and the event of `fast`
// makes the seventh line of output. `Fast` is unknown because names are matched by case.
TEST_F(Invoke, RepliesAreNumberedByLineAndComeAsCallsFinish) {
  auto lines = run(
      "{\"cmd\":\"slow\"}\n"
      "\n"
      "{\"cmd\":\"fast\",\"args\":{}}\n"
      "{\"cmd\":\"Fast\"}\n"
      "{\"cmd\":\"fails\"}\n"
      "not json\n"
      "{\"command\":\"fast\"}\n");
  // Every call answered once, and the runner only returned after the last.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(*reply_of(lines, 1), (json{{"n", 1}, {"ok", "slow"}}));
  EXPECT_EQ(*reply_of(lines, 3), (json{{"n", 3}, {"ok", "fast"}}));
  EXPECT_EQ(*reply_of(lines, 4), (json{{"n", 4}, {"err", "Command Fast not found"}}));
  EXPECT_EQ((*reply_of(lines, 5))["err"]["code"], "no_session");
  EXPECT_EQ((*reply_of(lines, 6))["err"], "the line is not JSON");
  EXPECT_EQ((*reply_of(lines, 7))["err"], R"(expected {"cmd": name, "args": {...}})");
  // `slow` (line 1) waited for `fast` (line 3) to run.
  auto pos = [&](const json& line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
  EXPECT_LT(pos(json{{"event", "fast-ran"}, {"payload", nullptr}}), pos(*reply_of(lines, 1)));
}

TEST_F(Invoke, EventsAndOpenedAddressesComeBeforeTheReplyOfTheirCall) {
  auto lines = run("{\"cmd\":\"progress\",\"args\":{\"id\":\"t1\"}}\n{\"cmd\":\"bytes\"}\n");
  ASSERT_EQ(lines.size(), 4u);
  // `bytes` runs alongside and its reply may land anywhere, so it is taken out before the order of
  // the first call's lines is compared.
  std::vector<json> of_first;
  for (const auto& l : lines) {
    if (!(l.contains("n") && l["n"] == 2)) of_first.push_back(l);
  }
  EXPECT_EQ(of_first, (std::vector<json>{
                          {{"event", "eng-upload-progress"}, {"payload", {{"attempt_id", "t1"}, {"phase", "packaging"}}}},
                          {{"open", "https://varnex.test/a/t1"}},
                          {{"n", 1}, {"ok", true}},
                      }));
  // Raw bytes are answered under `bytes` in base64: `hi` and a line feed are 68 69 0a, which
  // encode to aGkK.
  EXPECT_EQ(*reply_of(lines, 2), (json{{"n", 2}, {"bytes", "aGkK"}}));
}

// An answer to a picker uses up a line number like any other line, so the three calls are 1, 3 and
// 5. A bare string is the chosen folder and null a cancelled choice.
TEST_F(Invoke, FolderPickersTakeTheirAnswerFromTheInput) {
  auto lines = run(
      "{\"cmd\":\"pick\"}\n"
      "\"/home/c/project\"\n"
      "{\"cmd\":\"pick_here\"}\n"
      "null\n"
      "{\"cmd\":\"pick\"}\n");
  auto reply = [&](int n) { return (*reply_of(lines, n))["ok"]; };
  EXPECT_EQ(reply(1), "/home/c/project");
  EXPECT_EQ(reply(3), nullptr);
  // Input ended with a picker still waiting: cancelled.
  EXPECT_EQ(reply(5), nullptr);
  int prompts = 0;
  for (const auto& l : lines) prompts += l.contains("pick");
  EXPECT_EQ(prompts, 3);
}

// A link of the start is handed out by `current_links` and does not reach the listener; a later
// one arrives there as the text of a JSON array, even when it is alone.
TEST_F(Invoke, LinksOfTheStartAndLaterLinks) {
  std::istringstream in("{\"deep_link\":\"varnex://assignment/x\"}\n");
  std::ostringstream out;
  InvokeSession session(in, out, std::vector<std::string>{"varnex://assignment/first"});
  EXPECT_EQ(session.current_links(), std::vector<std::string>{"varnex://assignment/first"});
  std::vector<std::string> later;
  session.listen([&](std::string_view payload) { later.emplace_back(payload); });
  session.run(dispatcher);
  EXPECT_EQ(later, std::vector<std::string>{R"(["varnex://assignment/x"])"});
}

// A reply written over several lines comes on one, however deep; text that
// is no JSON comes as a string.
TEST_F(Invoke, RepliesWrittenOverSeveralLinesComeOnOne) {
  // 200 levels exceed the 128 allowed in a call's arguments, but here they travel inside a string,
  // so the input passes and the reply has to cope with the depth.
  const std::string deep = std::string(200, '[') + "\n" + std::string(200, ']');
  const std::vector<std::string> texts = {"{\n  \"b\": [1,\n    2],\n  \"a\": \"x\"\n}", deep, "[1,\n2] x", "a\nb"};
  std::string script;
  // `dump` escapes the line breaks within each text, which keeps every call on one input line and
  // the numbers at 1 to 4.
  for (const auto& t : texts) script += json{{"cmd", "written"}, {"args", {{"text", t}}}}.dump() + "\n";
  auto lines = run(script);
  ASSERT_EQ(lines.size(), texts.size());
  EXPECT_EQ((*reply_of(lines, 1))["ok"], json::parse(R"({"a":"x","b":[1,2]})"));
  EXPECT_EQ((*reply_of(lines, 2))["ok"], json::parse(deep));
  EXPECT_EQ((*reply_of(lines, 3))["ok"], "[1,\n2] x");
  EXPECT_EQ((*reply_of(lines, 4))["ok"], "a\nb");
}

}  // namespace
}  // namespace varnex
