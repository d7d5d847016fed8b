/*
 * Runs the event log's append, read and kind mapping against a real events.jsonl in the fixture's
 * workspace. Tests put raw bytes in the file, or let record_local_event append to it, and then
 * compare what get_events returns. The sequence counter in fx.core.seq is state shared by both
 * calls: an append takes a number from it and a read moves it past the highest number found. That
 * is why the order of reads and appends inside a test matters.
 */
#include <gtest/gtest.h>

#include "../session/fixture.hpp"
#include "events/event_log.hpp"

#include <sstream>
#include <thread>
#include <vector>

namespace varnex::events {
namespace {

using testing_support::put;
using testing_support::SessionFixture;
using testing_support::slurp;

// Keys stand in the order the reply uses and there is no extra space, so the same text serves both
// as log input and as the expected piece of a reply.
std::string line(std::uint64_t seq) {
  return R"({"seq":)" + std::to_string(seq) + R"(,"ts":"t","kind":"k","payload":null})";
}

// The events of the get_events reply, read back as records.
Result<std::vector<Event>> events_of(SessionFixture& fx) {
  // A failed read is passed on as it is, while a reply that does not parse also fails the test
  // here. Without that expectation, a malformed reply could pass for the read error that the
  // damaged-line test waits for.
  auto text = get_events(fx.core.state, fx.core.seq);
  if (!text) return fail(text.error());
  auto events = json::read_json<std::vector<Event>>(*text);
  EXPECT_TRUE(events) << *text;
  if (!events) return fail(AppError::io("the reply is not a list of events"));
  return std::move(*events);
}

TEST(EventLog, SequenceContinuesPastTheHighestAfterARestart) {
  SessionFixture fx;
  fx.activate();
  auto log = fx.workspace() / ".varnex" / "events.jsonl";
  // The highest number, 7, comes before 3, so taking the last line's number instead of the highest
  // would be caught. The empty line, the line of spaces and the CRLF endings must not count as
  // events.
  put(log, line(7) + "\n\n  \r\n" + line(3) + "\r\n");
  // Before the log is read, numbering starts again at 1.
  ASSERT_TRUE(record_local_event(fx.core.state, fx.core.seq, "session_started", nlohmann::json::object()));
  auto events = events_of(fx);
  ASSERT_TRUE(events);
  ASSERT_EQ(events->size(), 3u);
  EXPECT_EQ((*events)[2].seq, 1u);
  EXPECT_FALSE((*events)[2].platform_event_id);
  // The read above saw 7, 3 and 1, so the counter now stands at 8 and this append takes it.
  ASSERT_TRUE(record_local_event(fx.core.state, fx.core.seq, "tests_run", nullptr));
  EXPECT_EQ(events_of(fx)->back().seq, 8u);
  // An event without a platform id leaves the key out of its line; it is not written as null.
  EXPECT_EQ(slurp(log).find("platform_event_id"), std::string::npos);
}

TEST(EventLog, AnAppendNeverWritesThroughALinkInTheLogsPlace) {
  SessionFixture fx;
  fx.activate();
  const auto outside = fx.workspace().parent_path() / "outside.txt";
  put(outside, "outside, not the client's");
  const auto log = fx.workspace() / ".varnex" / "events.jsonl";
  std::filesystem::create_directories(log.parent_path());
  // The target is an ordinary existing file, so an append that followed the link would succeed and
  // show in the content check below.
  std::filesystem::create_symlink(outside, log);
  EXPECT_FALSE(record_local_event(fx.core.state, fx.core.seq, "tests_run", nullptr));
  EXPECT_EQ(slurp(outside), "outside, not the client's");
}

TEST(EventLog, DamagedCompleteLinesFailTheRead) {
  // In order: text that is not JSON, two records on one line, valid JSON that is an array or a
  // number instead of an object, a record without seq, and a string holding byte 0xff, which is
  // not valid UTF-8.
  const std::string damaged[] = {"not json", line(1) + " " + line(2), "[1,2,3,4,5]", "5",
                                 R"({"ts":"t","kind":"k","payload":null})", "{\"seq\":2,\"ts\":\"\xff\"}"};
  for (const auto& bad : damaged) {
    SessionFixture fx;
    fx.activate();
    // The line feed after the bad text makes it a complete line, so it cannot be excused as a torn
    // tail. The good line before it shows that the whole read fails; the events that did parse are
    // not returned.
    put(fx.workspace() / ".varnex" / "events.jsonl", line(1) + "\n" + bad + "\n");
    auto events = events_of(fx);
    ASSERT_FALSE(events) << bad;
    EXPECT_EQ(events.error().kind(), ErrorKind::Io) << bad;
  }
}

TEST(EventLog, TornLastLineIsPassedOverAndCutByTheNextAppend) {
  SessionFixture fx;
  fx.activate();
  auto log = fx.workspace() / ".varnex" / "events.jsonl";
  put(log, line(1) + "\n" + R"({"seq":2,"ts":"t","ki)");
  auto events = events_of(fx);
  ASSERT_TRUE(events);
  EXPECT_EQ(events->size(), 1u);
  // The fragment has to go before the new record is written. Joined to it, the record would form
  // one complete damaged line and the next read would fail.
  ASSERT_TRUE(record_local_event(fx.core.state, fx.core.seq, "tests_run", nullptr));
  auto after = events_of(fx);
  ASSERT_TRUE(after) << after.error().text();
  ASSERT_EQ(after->size(), 2u);
  // A whole last event that only lacks its line feed is kept.
  put(log, line(1));
  // Here the append has to supply the missing line feed first, otherwise both records would share
  // a line and the read would reject it.
  ASSERT_TRUE(record_local_event(fx.core.state, fx.core.seq, "tests_run", nullptr));
  EXPECT_EQ(events_of(fx)->size(), 2u);
}

// The reply is each line's event written compactly, in file order, read a
// line at a time: lines longer than a read block, CRLF, blank lines, keys in
// any order and a torn tail all come out as they would from the whole file.
TEST(EventLog, ReplyIsEveryEventOfTheLogInFileOrder) {
  const std::string long_text(200'000, 'x');
  struct Case {
    const char* name;
    std::string log;
    std::string reply;
    std::uint64_t counter_after;
  };
  const Case cases[] = {
      {"empty log", "", "[]", 1},
      {"blank lines only", "\n \r\n\t\n", "[]", 1},
      {"CRLF and padding", "  " + line(2) + " \r\n\r\n" + line(5) + "\r\n",
       "[" + line(2) + "," + line(5) + "]", 6},
      {"keys in any order, unknown keys dropped, payload keys sorted",
       R"({"payload":{"b":1,"a":[{"d":2,"c":3}]},"kind":"k","x":9,"ts":"t","seq":4})" "\n",
       R"([{"seq":4,"ts":"t","kind":"k","payload":{"a":[{"c":3,"d":2}],"b":1}}])", 5},
      {"platform id kept, null left out",
       R"({"seq":1,"ts":"t","kind":"k","payload":null,"platform_event_id":"pe-1"})" "\n"
       R"({"seq":2,"ts":"t","kind":"k","payload":null,"platform_event_id":null})" "\n",
       R"([{"seq":1,"ts":"t","kind":"k","payload":null,"platform_event_id":"pe-1"},)" + line(2) + "]", 3},
      {"a line longer than a read block between two short ones",
       line(1) + "\n" + R"({"seq":2,"ts":"t","kind":"k","payload":")" + long_text + "\"}\n" + line(3) + "\n",
       "[" + line(1) + R"(,{"seq":2,"ts":"t","kind":"k","payload":")" + long_text + "\"}," + line(3) + "]", 4},
      {"torn last line passed over", line(9) + "\n" + R"({"seq":10,"ts":"t","ki)", "[" + line(9) + "]", 10},
      {"whole last event without its line feed", line(1) + "\n" + line(2), "[" + line(1) + "," + line(2) + "]", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionFixture fx;
    fx.activate();
    put(fx.workspace() / ".varnex" / "events.jsonl", c.log);
    auto reply = get_events(fx.core.state, fx.core.seq);
    ASSERT_TRUE(reply) << reply.error().text();
    EXPECT_EQ(*reply, c.reply);
    EXPECT_EQ(fx.core.seq.peek(), c.counter_after);
  }
}

TEST(EventLog, WithoutWorkspace) {
  SessionFixture fx;
  // Without an active workspace an append succeeds, while a read reports NoSession. Once a
  // workspace is active, the log reads as an empty list.
  EXPECT_TRUE(record_local_event(fx.core.state, fx.core.seq, "tests_run", nullptr));
  EXPECT_EQ(get_events(fx.core.state, fx.core.seq).error().kind(), ErrorKind::NoSession);
  fx.activate();
  EXPECT_EQ(*get_events(fx.core.state, fx.core.seq), "[]");
}

TEST(EventKinds, MappedToThePlatformsTypes) {
  struct Case {
    std::string kind;
    nlohmann::json payload;
    // None means that the kind is not posted, so map_event_kind returns nothing. Kinds are matched
    // with their case: brief_opened maps and Brief_opened does not.
    std::optional<std::string> type;
    std::optional<std::string> resource;
    // The payload after mapping. An empty object or null becomes an object with local_kind, a
    // local_kind already present keeps its value, and a payload that is no object, such as "text",
    // passes unchanged.
    nlohmann::json posted;
  };
  const Case cases[] = {
      {"brief_opened", nlohmann::json::object(), "resource_opened", "brief", {{"local_kind", "brief_opened"}}},
      {"milestone_acknowledged", nullptr, "workspace_action", {}, {{"local_kind", "milestone_acknowledged"}}},
      {"file_saved", {{"local_kind", "mine"}}, "workspace_action", {}, {{"local_kind", "mine"}}},
      {"task_completed", "text", "task_completed", {}, "text"},
      {"session_joined", nullptr, {}, {}, nullptr},
      {"Brief_opened", nullptr, {}, {}, nullptr},
  };
  for (const auto& c : cases) {
    auto post = map_event_kind(c.kind, c.payload);
    ASSERT_EQ(post.has_value(), c.type.has_value()) << c.kind;
    if (!post) continue;
    EXPECT_EQ(post->eventType, *c.type);
    EXPECT_EQ(post->resourceId, c.resource);
    EXPECT_FALSE(post->taskId);
    EXPECT_EQ(post->payload, c.posted);
    EXPECT_TRUE(post->clientEventId->starts_with("varnex-desktop-"));
    // The prefix is 15 characters long and 36 more follow it.
    EXPECT_EQ(post->clientEventId->size(), 15u + 36u);
    // A second mapping of the same input must get its own id.
    EXPECT_NE(map_event_kind(c.kind, c.payload)->clientEventId, post->clientEventId);
  }
}

}  // namespace
}  // namespace varnex::events

namespace varnex::events {
namespace {

// Appenders on several threads: the numbers run in the order of the lines,
// because each is taken under the log's lock.
TEST(EventLog, ConcurrentAppendersWriteTheirNumbersInOrder) {
  testing_support::SessionFixture fx;
  fx.activate();
  constexpr int kThreads = 4;
  constexpr int kEach = 150;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        EXPECT_TRUE(record_local_event(fx.core.state, fx.core.seq, "tests_run", nlohmann::json::object()));
      }
    });
  }
  // The threads use the fixture by reference and the file is read next, so they must all have
  // ended here.
  for (auto& thread : threads) thread.join();
  std::istringstream lines(testing_support::slurp(fx.workspace() / ".varnex" / "events.jsonl"));
  std::uint64_t expected = 1;
  for (std::string text; std::getline(lines, text);) {
    // Comparing line by line with a running count catches a gap, a repeated number and two swapped
    // lines alike.
    ASSERT_EQ(nlohmann::json::parse(text)["seq"], expected) << "a line out of order";
    ++expected;
  }
  // 4 threads with 150 appends each make 600 lines, so the count ends at 601; a smaller value
  // means lost lines.
  EXPECT_EQ(expected, static_cast<std::uint64_t>(kThreads * kEach + 1));
}

}  // namespace
}  // namespace varnex::events
