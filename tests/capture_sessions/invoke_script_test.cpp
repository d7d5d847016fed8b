// The capture commands driven through the varnex-invoke program, as a
// scripted end-to-end check would: each answers its plain JSON value, keys
// in declared order, or an error reply carrying its kind's code.
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "capture_fixture.hpp"
#include "os/process/process.hpp"

namespace varnex::capture_sessions {
namespace {

using nlohmann::json;
using testing::session_json;
using testing::ToolTree;
using testing::tree_snapshot;

// Trailing newlines are dropped because a reply line has none. A file that cannot be opened gives
// an empty text, which then shows up as a mismatch in the comparison.
std::string golden(const char* name) {
  std::ifstream in(std::string(VARNEX_SOURCE_DIR) + "/tests/capture_sessions/golden/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string out = text.str();
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The search goes on after the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty: it would match at every position and the loop would
// not end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Builds a tree with two sessions to list and one to leave out, then runs the real program over it
// and collects its replies. A change to this data has to be matched in the golden files.
class CaptureInvoke : public ::testing::Test {
 protected:
  CaptureInvoke() {
    // The later start puts this session first in the list. It is stopped with the stop confirmed,
    // so its send state comes from sync.json.
    auto first = session_json("2f0c-first", "2024-05-02T08:00:00Z");
    first["serverSessionId"] = "0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a10";
    first["status"] = "stopped";
    first["serverStopped"] = true;
    first["stoppedAt"] = "2024-05-02T09:30:00Z";
    first["adapters"] = json::array({{{"adapter", "claude-code"}, {"adapterVersion", "1.2.0"}, {"toolVersion", "2.0.1"}}});
    const auto a = tree.session("2f0c-first", first);
    ToolTree::write(a / "sync.json", R"({"lastSuccessAt":"2024-05-02T09:31:00Z","sent":42,"duplicates":1,"rejected":0})");
    ToolTree::write(a / "coverage-manifest.json",
                    R"({"coverageStatus":"complete","countsByCategory":{"tool_call":30,"edit":12},)"
                    R"("unsupportedEventsCount":0,"blindSpots":["terminal output"]})");
    // Drops are grouped by the name up to the first dot, here two for redacted and one for
    // oversize.
    ToolTree::entries(a / "drops", {"redacted.1.json", "redacted.2.json", "oversize.json"});

    auto second = session_json("1a7d-second", "2024-05-01T23:00:00Z");
    // One adapter leaves toolVersion out and the other has it null; both read as absent.
    second["adapters"] = json::array({{{"adapter", "cursor"}, {"adapterVersion", "0.9"}},
                                      {{"adapter", "mystery"}, {"adapterVersion", "0"}, {"toolVersion", nullptr}}});
    const auto b = tree.session("1a7d-second", second);
    // Two events are waiting: the name ending in .json.tmp does not count.
    ToolTree::entries(b / "outbox", {"e1.json", "e2.json", "e3.json.tmp"});
    // The record's id differs from its folder name, so this session must not appear in the list.
    tree.session("skipped", session_json("not-this-folder"));
  }

  // The raw reply lines of a script, keyed by their line number.
  std::map<int, std::string> run(const std::vector<std::string>& lines) {
    // A reply carries the number of its script line, starting at 1, so the order of the calls
    // decides the keys of the returned map.
    std::string script;
    for (const auto& l : lines) script += l + "\n";
    const auto input = tree.temp() / "script.jsonl";
    std::ofstream(input) << script;
    os::ProcessSpec spec;
    spec.program = "/bin/sh";
    // The word after the script becomes $0, so $1 is the program and $2 the input file. The quotes
    // keep paths with spaces whole, and exec replaces the shell, so the exit code is the program's
    // own.
    spec.args = {"-c", "exec \"$1\" < \"$2\"", "sh", VARNEX_BINARY_DIR "/varnex-invoke", input.string()};
    // Home and data folders lie in the temporary folder, which keeps the user's own sign-in and
    // settings out of the run. The spaces around the tool's folder must be trimmed, since the
    // golden replies hold the bare path.
    spec.environment = os::Environment{{"PATH", "/usr/bin:/bin"},
                                       {"HOME", (tree.temp() / "home").string()},
                                       {"XDG_DATA_HOME", (tree.temp() / "data").string()},
                                       {"VARNEX_CLI_HOME", " " + tree.root().string() + " "},
                                       {"VARNEX_PLATFORM_URL", "http://127.0.0.1:9"}};
    os::RunLimits limits;
    limits.timeout = std::chrono::seconds(60);
    auto outcome = os::run_process(spec, limits);
    // A fatal assertion cannot be used in a function that returns a value, so a failed run is
    // recorded here and the replies that did arrive are still returned.
    EXPECT_TRUE(outcome && outcome->exit && outcome->exit->code == 0) << (outcome ? outcome->err.bytes : "");
    std::map<int, std::string> replies;
    std::istringstream out(outcome ? outcome->out.bytes : "");
    for (std::string line; std::getline(out, line);) {
      // Parsing without exceptions lets other output lines be skipped. The raw line is stored, not
      // the parsed value, because nlohmann::json sorts its keys and would lose the written order.
      auto parsed = json::parse(line, nullptr, false);
      if (!parsed.is_discarded() && parsed.contains("n")) replies[parsed["n"].get<int>()] = line;
    }
    return replies;
  }

  static std::string call(std::string_view cmd, json args = json::object()) {
    return json{{"cmd", cmd}, {"args", std::move(args)}}.dump();
  }

  // The reply's "ok" text exactly as written, or the whole line.
  static std::string ok_text(const std::string& line, int n) {
    // For n = 1 the lead is {"n":1,"ok": and the last character cut off is the closing brace of
    // the reply. An error reply is returned whole, so a failed comparison shows it.
    const std::string lead = "{\"n\":" + std::to_string(n) + ",\"ok\":";
    if (!line.starts_with(lead) || !line.ends_with('}')) return line;
    return line.substr(lead.size(), line.size() - lead.size() - 1);
  }

  ToolTree tree;
};

TEST_F(CaptureInvoke, PlainRepliesEqualToTheGoldenFiles) {
  // Only the tool's folder is compared, because the script file and the program's home are created
  // beside it.
  const auto before = tree_snapshot(tree.temp() / "cli");
  auto replies = run({
      call("cli_link_state"),
      call("capture_list_sessions"),
      call("capture_session_cards", {{"serverSessionId", "0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a10"}}),
      call("capture_session_cards"),
      call("capture_session_cards", {{"serverSessionId", 7}}),
  });
  const std::string state = tree.root().string();
  // Compared as text, so a change in key order or number form fails even when the JSON values are
  // equal. {state} stands in for the temporary path, which differs from run to run.
  EXPECT_EQ(ok_text(replies[1], 1), replace_all(golden("link_state.json"), "{state}", state));
  EXPECT_EQ(ok_text(replies[2], 2), replace_all(golden("session_list.json"), "{state}", state));

  // Nobody has signed in within this new data folder, so the well-formed call stops at the sign-in
  // check.
  const json cards = json::parse(replies[3]);
  EXPECT_EQ(cards["err"]["code"], "auth_required") << replies[3];
  EXPECT_EQ(cards["err"]["ref"], "VARNEX-E1008");
  EXPECT_EQ(cards["err"]["message"], "authentication required: sign in first, then open the session's cards");
  // A missing argument and one of the wrong type are answered with a plain text that names the
  // argument, not with an object holding a code.
  for (int n : {4, 5}) {
    const json refused = json::parse(replies[n]);
    ASSERT_TRUE(refused["err"].is_string()) << replies[n];
    EXPECT_NE(refused["err"].get<std::string>().find("serverSessionId"), std::string::npos) << replies[n];
  }
  EXPECT_EQ(tree_snapshot(tree.temp() / "cli"), before);
}

}  // namespace
}  // namespace varnex::capture_sessions
