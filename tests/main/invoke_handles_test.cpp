// varnex-invoke's call handles: one per call under way, not one per call
// ever made, and still alive for work that keeps one past its reply.
#include <sstream>

#include <gtest/gtest.h>

#include "command/command_row.hpp"
#include "diagnostics/recent_errors.hpp"
#include "main/invoke_session.hpp"
#include "runtime/runtime.hpp"

namespace varnex {
namespace {

using nlohmann::json;

class InvokeHandles : public ::testing::Test {
 protected:
  InvokeHandles() {
    using namespace args;
    table.add(sync_command("touch", with_args(args::app()), [](AppHandle&) { return true; }));
    table.add(async_command("touch_later", with_args(args::app()), [](AppHandle&) { return true; }));
    // Answers once every asynchronous call before it has.
    table.add(sync_command("settle", with_args(), [this] {
      runtime.workers().wait_idle();
      return true;
    }));
    // Keeps its handle past its reply, as a sign-in's code exchange does.
    table.add(sync_command("keep", with_args(args::app()), [this](AppHandle& app) {
      kept = &app;
      return true;
    }));
    table.add(sync_command("use_kept", with_args(), [this] {
      kept->events().emit("kept-still-speaks", nullptr);
      return true;
    }));
  }

  ~InvokeHandles() override { runtime.workers().wait_idle(); }

  // Runs the script and returns what was printed, one JSON value a line.
  std::vector<json> run(const std::string& script) {
    std::istringstream in(script);
    std::ostringstream out;
    InvokeSession session(in, out, std::nullopt);
    session.run(dispatcher);
    count = session.handle_count();
    std::vector<json> lines;
    std::istringstream printed(out.str());
    for (std::string line; std::getline(printed, line);) lines.push_back(json::parse(line));
    return lines;
  }

  static std::string calls(std::string_view line, std::size_t n) {
    std::string script;
    for (std::size_t i = 0; i < n; ++i) script.append(line).push_back('\n');
    return script;
  }

  SystemClock clock;
  RecentErrorLog recent_errors{clock};
  runtime::Runtime runtime{recent_errors, {4, 1}};
  CommandTable table;
  Dispatcher dispatcher{table, runtime.workers(), recent_errors};
  AppHandle* kept = nullptr;
  InvokeSession::HandleCount count;
};

TEST_F(InvokeHandles, CallsOneAfterAnotherShareOneHandle) {
  constexpr std::size_t kCalls = 5000;
  auto lines = run(calls(R"({"cmd":"touch"})", kCalls));
  ASSERT_EQ(lines.size(), kCalls);
  EXPECT_EQ(lines.back(), (json{{"n", kCalls}, {"ok", true}}));
  EXPECT_EQ(count.made, 1u);
  EXPECT_EQ(count.serving, 0u);
}

TEST_F(InvokeHandles, AsynchronousCallsTakeTheHandlesOfCallsThatAnswered) {
  // Rounds of calls that may all be under way at once, each round after the
  // last has answered: the handles of one round serve the next.
  constexpr std::size_t kRound = 200;
  constexpr std::size_t kRounds = 25;
  std::string script;
  for (std::size_t i = 0; i < kRounds; ++i) script += calls(R"({"cmd":"touch_later"})", kRound) + R"({"cmd":"settle"})" "\n";
  auto lines = run(script);
  ASSERT_EQ(lines.size(), kRounds * (kRound + 1));
  EXPECT_EQ(count.serving, 0u);
  EXPECT_LE(count.made, kRound + 1);
}

TEST_F(InvokeHandles, AHandleKeptPastItsReplyStillReachesTheSession) {
  auto lines = run(R"({"cmd":"keep"})"
                   "\n" +
                   calls(R"({"cmd":"touch"})", 3) + R"({"cmd":"use_kept"})" "\n");
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[4], (json{{"event", "kept-still-speaks"}, {"payload", nullptr}}));
  EXPECT_EQ(lines[5], (json{{"n", 5}, {"ok", true}}));
}

}  // namespace
}  // namespace varnex
