/*
 * Checks the recording sink through the interface that emitters use: which JSON text each form of
 * payload becomes, and that nothing is lost or reordered within a thread when many emit at once.
 */
#include "runtime/recording_event_sink.hpp"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace varnex::runtime {
namespace {

using namespace std::chrono_literals;

TEST(EventSink, PayloadFormsReachTheSinkAsJsonText) {
  RecordingEventSink sink;
  EventSink& events = sink;
  // An ordered_json keeps keys as they were inserted. The plain json used for auth-changed sorts
  // them, so email comes out before signed_in there.
  nlohmann::ordered_json summary;
  summary["phase"] = "synced";
  summary["dirty_paths"] = nlohmann::json::array();
  summary["last_error"] = nullptr;
  events.emit("sync-changed", summary);
  events.emit("assignment-link", "0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a10");
  events.emit("auth-changed", nlohmann::json{{"signed_in", false}, {"email", nullptr}});
  events.emit_json_text("auth-error", R"({"message":"unexpected auth callback URL"})");

  auto got = sink.events();
  ASSERT_EQ(got.size(), 4u);
  // Record payloads keep their declared key order.
  EXPECT_EQ(got[0].payload_json, R"({"phase":"synced","dirty_paths":[],"last_error":null})");
  EXPECT_EQ(got[1].payload_json, R"("0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a10")");
  EXPECT_EQ(got[2].payload_json, R"({"email":null,"signed_in":false})");
  EXPECT_EQ(got[3].payload()["message"], "unexpected auth callback URL");
  EXPECT_EQ(sink.named("auth-error").size(), 1u);
}

TEST(EventSink, EventsFromManyThreadsAreAllKept) {
  RecordingEventSink sink;
  constexpr int kThreads = 8, kEach = 250;
  std::vector<std::jthread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Takes t by value, since the loop changes it while the threads run.
    threads.emplace_back([&sink, t] {
      for (int i = 0; i < kEach; ++i) sink.emit("eng-upload-progress", nlohmann::json{{"t", t}, {"i", i}});
    });
  }
  EXPECT_TRUE(sink.wait_for_count(kThreads * kEach, 10s));
  // Destroying a jthread joins it, so no emitter is still running when the events are read.
  threads.clear();
  // Per thread, the order of emission is kept.
  std::vector<int> next(kThreads, 0);
  for (const auto& e : sink.events()) {
    auto p = e.payload();
    int t = p["t"];
    EXPECT_EQ(p["i"].get<int>(), next[t]++);
  }
  // Asking for event 2001 has to time out, which shows that none was recorded twice.
  EXPECT_FALSE(sink.wait_for_count(kThreads * kEach + 1, 10ms));
}

}  // namespace
}  // namespace varnex::runtime
