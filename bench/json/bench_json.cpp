// Reading a large platform reply (a ~5 MB array of session chat messages)
// straight into records, side by side with building nlohmann::json's tree of
// the same text. Throughputs are printed as bytes_per_second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "records/json/json.hpp"

namespace {

using namespace varnex;

// The shape of one message of a session as the platform sends it.
struct BenchMessage {
  std::string id;
  std::string thread;
  std::string sender;
  // Left empty when the message has null here, as the generated text does for messages 0, 3, 6 and
  // so on.
  std::optional<std::string> stakeholderId;
  std::string body;
  std::string createdAt;
};
constexpr auto json_declaration(json::tag<BenchMessage>) {
  using R = BenchMessage;
  // The generated messages also carry "reactions" and "meta", which no field here names, so the
  // reader has to get past them with nowhere to put them.
  return json::record<R>("BenchMessage",
                         json::field<&R::id>("id", json::required),
                         json::field<&R::thread>("thread", json::required),
                         json::field<&R::sender>("sender", json::required),
                         json::field<&R::stakeholderId>("stakeholderId", json::optional),
                         json::field<&R::body>("body", json::required),
                         json::field<&R::createdAt>("createdAt", json::required));
}

const std::string& reply_text() {
  // Built once, on the first call. Each benchmark fetches it before its loop, so building the text
  // is not timed.
  static const std::string text = [] {
    std::string out = "[";
    // Pasted between quotes as they stand, so they must already be escaped as JSON. The raw
    // strings keep \" and \n as two characters each; a bare quote would end the body early.
    const char* bodies[] = {
        "Thanks for the update. Could you walk me through how the retry logic handles a partial failure?",
        R"(I pushed a fix for the flaky test in payments/ledger_test.py; the \"timeout\" was too tight.\nPlease review.)",
        R"(Quick question: should the migration run before or after the cache warm-up? \u00e9t\u00e9 notes attached.)",
        "LGTM. One nit: rename `calc` to something that says what it computes, e.g. `settlement_total`."};
    // The size is tested before a message is added, so the text passes 5,242,880 bytes by less
    // than one message, plus the closing bracket.
    for (int i = 0; out.size() < 5 * 1024 * 1024; ++i) {
      if (i > 0) out += ',';
      // The fourth placeholder is a whole member with its own trailing comma. Message 5 gets
      // sender "stakeholder", stakeholderId "sh-lead-01", body 1 and the time 2024-05-06T10:05:35;
      // the day stays within 1 to 28.
      out += fmt::format(
          R"({{"id":"msg-{:08d}-7f3c-4b1e-9a2d","thread":"stakeholder","sender":"{}",{}"body":"{}",)"
          R"("createdAt":"2024-05-{:02d}T10:{:02d}:{:02d}.123Z","reactions":[],"meta":{{"edited":false,"rev":{}}}}})",
          i, i % 3 == 0 ? "candidate" : "stakeholder",
          i % 3 == 0 ? "\"stakeholderId\":null," : "\"stakeholderId\":\"sh-lead-01\",",
          bodies[i % 4], 1 + i % 28, i % 60, (i * 7) % 60, i);
    }
    out += "]";
    return out;
  }();
  return text;
}

void BM_ReadIntoRecords(benchmark::State& state) {
  const std::string& text = reply_text();
  for (auto _ : state) {
    // The records are freed at the end of each pass, so the time covers releasing them as well as
    // reading.
    auto messages = json::read_json<std::vector<BenchMessage>>(text);
    if (!messages) state.SkipWithError(messages.error().display().c_str());
    benchmark::DoNotOptimize(messages);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadIntoRecords)->Unit(benchmark::kMillisecond);

void BM_NlohmannParse(benchmark::State& state) {
  const std::string& text = reply_text();
  for (auto _ : state) {
    // Throws on malformed text, so there is no result to test. The tree keeps all members, also
    // those BenchMessage drops.
    auto value = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

// Our reader building the same free value, for comparison.
void BM_ReadFreeValue(benchmark::State& state) {
  const std::string& text = reply_text();
  for (auto _ : state) {
    auto value = json::read_json_value(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadFreeValue)->Unit(benchmark::kMillisecond);

}  // namespace

// Expands to main, so it has to stay outside the unnamed namespace.
BENCHMARK_MAIN();
