// A session whose event log has grown past what a whole-file read would
// take is still handed in: the log goes into the package hash a line at a
// time.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "events/event_log.hpp"
#include "submission/submit_fixture.hpp"

namespace varnex::submission {
namespace {

using nlohmann::json;
using testing_support::put;
using testing_support::SubmitFixture;

// The hashed stream of the files part and the log's first `events` events,
// cut from the log's own lines as the client writes them (seq, kind, then
// the payload, already compact with its keys in byte order, up to the
// line's closing brace), not through the client's reader, and digested by
// sha256sum.
std::string reference_hash(const std::filesystem::path& folder, std::istream& log, std::string_view files_part,
                           std::uint64_t events) {
  const auto stream_path = folder / "stream.bin";
  {
    std::ofstream stream(stream_path, std::ios::binary);
    stream << files_part;
    std::string line;
    for (std::uint64_t n = 0; n < events && std::getline(log, line); ++n) {
      const std::string_view text(line);
      constexpr std::string_view kSeq = R"({"seq":)", kTs = R"(,"ts":")", kKind = R"(","kind":")",
                                 kPayload = R"(","payload":)";
      const auto ts = text.find(kTs);
      const auto kind = text.find(kKind, ts);
      const auto payload = text.find(kPayload, kind);
      EXPECT_TRUE(text.starts_with(kSeq) && ts != text.npos && kind != text.npos && payload != text.npos &&
                  text.ends_with('}'))
          << text.substr(0, 200);
      stream << text.substr(kSeq.size(), ts - kSeq.size()) << '\0'
             << text.substr(kind + kKind.size(), payload - kind - kKind.size()) << '\0'
             << text.substr(payload + kPayload.size(), text.size() - 1 - payload - kPayload.size()) << '\0';
    }
  }
  os::ProcessSpec spec{.program = "/bin/sh", .args = {"-c", "sha256sum < \"$1\"", "sh", stream_path.string()}};
  auto ran = os::run_process(spec, os::RunLimits{});
  EXPECT_TRUE(ran && ran->exit && ran->exit->code == 0);
  return ran ? ran->out.bytes.substr(0, 64) : std::string();
}

class LargeLog : public ::testing::Test, protected SubmitFixture {};

TEST_F(LargeLog, ALogPastSixtyFourMebibytesIsHandedInAndHashedWhole) {
  put(root() / "a.txt", "ay");
  package(R"({"scenarioId": "sc-1", "scenarioVersion": "v3"})");
  submit_route();

  // Written by the client's own append: few lines, each large, so the log
  // passes 64 MiB quickly; small events with nested payloads between them.
  const auto log = root() / ".varnex" / "events.jsonl";
  const std::string text(1u << 20, 'x');
  std::uint64_t appended = 0;
  for (int i = 0; i < 65; ++i) {
    ASSERT_TRUE(events::record_local_event(core.state, core.seq, "file_saved",
                                           {{"path", "big.txt"}, {"text", text}, {"i", i}}));
    ASSERT_TRUE(events::record_local_event(core.state, core.seq, "tests_run",
                                           {{"z", {{"b", 1}, {"a", "é"}}}, {"passed", i % 2 == 0}}));
    appended += 2;
  }
  const auto log_size = std::filesystem::file_size(log);
  ASSERT_GT(log_size, std::uintmax_t{64} << 20);

  // The page's read of the same log answers too: each line feed a comma,
  // and the two brackets.
  auto reply = events::get_events(core.state, core.seq);
  ASSERT_TRUE(reply) << reply.error().text();
  EXPECT_EQ(reply->size(), log_size + 1);
  EXPECT_TRUE(reply->starts_with(R"([{"seq":1,)"));

  auto receipt = submit(sign_in.context(), core, recent_errors, json{{"summary", "done"}}, false);
  ASSERT_TRUE(receipt) << error_message(receipt.error());
  EXPECT_EQ(submits().size(), 1u);
  EXPECT_EQ(receipt->event_count, appended);
  EXPECT_EQ(status(), session::SessionStatus::submitted);

  std::ifstream in(log, std::ios::binary);
  EXPECT_EQ(receipt->sha256, reference_hash(dir.path(), in, std::string_view("a.txt\0ay\0", 9), appended));
  // The "session_submitted" line comes after the hashed ones.
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(json::parse(line).at("kind"), "session_submitted");
  EXPECT_FALSE(std::getline(in, line));
}

}  // namespace
}  // namespace varnex::submission
