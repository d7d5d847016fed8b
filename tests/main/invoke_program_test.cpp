// The varnex-invoke program itself, driven from a script the way end-to-end
// checks use it.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "main/app_setup.hpp"
#include "os/process/process.hpp"
#include "support/temp_dir.hpp"

namespace varnex {
namespace {

using nlohmann::json;

// One finished run. `code` stays -1 when the program could not be started or ended without an exit
// code, so a check against 0, 1 or 2 fails in both cases. `lines` is `out` parsed line by line;
// the raw text is kept for exact comparisons and for failure messages.
struct ProgramRun {
  int code = -1;
  std::vector<json> lines;
  std::string out;
  std::string err;
};

class InvokeProgram : public ::testing::Test {
 protected:
  // Runs the program with `script` as its standard input, in an environment
  // of its own whose data folder is in a temporary folder.
  ProgramRun run(const std::string& script, std::vector<std::string> args = {}, bool with_home = true,
                 os::Environment extra = {}) {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the shell opens it. A named stream would still hold buffered text when the
    // program starts. A second run in the same test overwrites the script.
    auto input = temp / "script.jsonl";
    std::ofstream(input) << script;
    os::ProcessSpec spec;
    spec.program = "/bin/sh";
    // With `sh -c`, the first word after the command text becomes `$0`, hence the extra "sh"; the
    // program is then `$1` and the script file `$2`. After `shift 2`, "$@" holds just the options
    // under test, and because paths travel as quoted parameters a space in one does no harm.
    // `exec` puts the program in the shell's place, so the exit code and the time limit concern
    // the program itself.
    spec.args = {"-c", "prog=$1; in=$2; shift 2; exec \"$prog\" \"$@\" < \"$in\"", "sh",
                 VARNEX_BINARY_DIR "/varnex-invoke", input.string()};
    spec.args.insert(spec.args.end(), args.begin(), args.end());
    spec.environment = os::Environment{{"PATH", "/usr/bin:/bin"}};
    // Without a home, PATH and whatever `extra` brings are the whole environment, which leaves the
    // data folder nothing to resolve from. The fatal stop test depends on that.
    if (with_home) {
      spec.environment->push_back({"HOME", (temp / "home").string()});
      spec.environment->push_back({"XDG_DATA_HOME", (temp / "data").string()});
    }
    spec.environment->insert(spec.environment->end(), extra.begin(), extra.end());
    os::RunLimits limits;
    limits.timeout = std::chrono::seconds(60);
    auto outcome = os::run_process(spec, limits);
    EXPECT_TRUE(outcome.has_value());
    ProgramRun r;
    // The expectation above records the failure but does not leave the function, so this return is
    // what keeps an empty outcome from being dereferenced.
    if (!outcome) return r;
    EXPECT_FALSE(outcome->timed_out);
    r.code = outcome->exit ? outcome->exit->code : -1;
    r.out = outcome->out.bytes;
    r.err = outcome->err.bytes;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      // The third argument turns exceptions off: a bad line becomes a discarded value and a failed
      // expectation naming the line, and the remaining lines are still read.
      auto parsed = json::parse(line, nullptr, false);
      EXPECT_FALSE(parsed.is_discarded()) << "not a JSON line: " << line;
      r.lines.push_back(parsed);
    }
    return r;
  }

  // Every line the program's runs wrote to a task's activity log.
  std::vector<std::string> activity_log_lines() const {
    // Files are found by their suffix anywhere under the temporary folder, so the tests need not
    // know where the program puts them. The order between several files is whatever the directory
    // walk gives; callers therefore check for exactly one line before looking at it.
    std::vector<std::string> logged;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(temp.path())) {
      if (!entry.path().string().ends_with(".activity.jsonl")) continue;
      std::ifstream in(entry.path());
      for (std::string line; std::getline(in, line);) logged.push_back(line);
    }
    return logged;
  }

  // A fresh folder for each test, since the fixture is built anew for each, but shared by all runs
  // within one test: a later run finds the data an earlier one left.
  testing_support::TempDir temp;
};

// The blank second line gets no reply yet still counts, so the next call answers as 3. The name
// `read_file ` keeps its trailing space and is therefore unknown, and `[1,2]` is valid JSON of the
// wrong shape. The whole vector is compared, so the order of the replies matters too.
TEST_F(InvokeProgram, AnswersEveryLineByItsNumberAndEndsAfterTheLastReply) {
  auto r = run(
      "{\"cmd\":\"Command_that_is_not\",\"args\":{}}\n"
      "\n"
      "{\"cmd\":\"read_file \",\"args\":{\"path\":\"a\"}}\n"
      "[1,2]\n"
      "{\"cmd\":\"x\"}");  // the last line has no line end
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.lines, (std::vector<json>{
                         {{"n", 1}, {"err", "Command Command_that_is_not not found"}},
                         {{"n", 3}, {"err", "Command read_file  not found"}},
                         {{"n", 4}, {"err", R"(expected {"cmd": name, "args": {...}})"}},
                         {{"n", 5}, {"err", "Command x not found"}},
                     }));
}

// The pointer leads into `lines` and lasts as long as that vector is left alone. Events and opened
// addresses carry no `n` and are passed over; null means that the call was not answered.
const json* reply_of(const std::vector<json>& lines, int n) {
  for (const auto& l : lines) {
    if (l.contains("n") && l["n"] == n) return &l;
  }
  return nullptr;
}

// A key repeated anywhere in a call's arguments fails them, as a record's
// repeated member does; nothing of the call runs.
TEST_F(InvokeProgram, ARepeatedKeyInTheArgumentsFailsThem) {
  // The calls are put together from the same two pieces so that the repeated key is all that sets
  // the failing ones apart from the third. Columns count from 1 at the start of the whole line and
  // point at the closing quote of the second key: in the second call 34 characters lead up to the
  // arguments, `"attemptId":"a",` takes 16 and the repeated `"attemptId"` 11, giving 61. The error
  // names the outermost argument, `event`, even when the repeat is a member inside it.
  const std::string task = "\"attemptId\":\"0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a10\"";
  const std::string change = R"("kind":"external_change","path":"src/a.py","change":"added")";
  auto r = run(R"({"cmd":"sim_files_record","args":{)" + task + R"(,"event":{)" + change +
               R"(,"change":"deleted"}}})" "\n"
               R"({"cmd":"sim_files_record","args":{"attemptId":"a",)" + task + R"(,"event":{)" + change + "}}}\n" +
               R"({"cmd":"sim_files_record","args":{)" + task + R"(,"event":{)" + change + "}}}\n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.lines, (std::vector<json>{
                         {{"n", 1},
                          {"err", "invalid args `event` for command `sim_files_record`: "
                                  "duplicate field `change` at line 1 column 162"}},
                         {{"n", 2},
                          {"err", "invalid args `attemptId` for command `sim_files_record`: "
                                  "duplicate field `attemptId` at line 1 column 61"}},
                         {{"n", 3}, {"ok", nullptr}},
                     }));
  // Only the third call reached the log.
  const auto logged = activity_log_lines();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(json::parse(logged[0])["change"], "added");
}

// A key repeated outside the arguments fails the whole call too: a second
// `cmd`, `args` or `deep_link` leaves unclear which was meant, and a repeat
// in a member nobody reads must not hide a later one inside the arguments.
TEST_F(InvokeProgram, ARepeatedKeyOutsideTheArgumentsFailsTheCall) {
  const std::string call = R"({"cmd":"sim_files_record",)";
  const std::string args = R"("args":{"attemptId":"0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a10","event":{)"
                           R"("kind":"external_change","path":"src/a.py","change":"added")";
  // The third call repeats a key twice, in `note` and again in the event. The error has to be the
  // earlier one, at column 43, which shows that an unread member is checked as strictly as the
  // arguments. The fourth shows the same rule for a line that is a link and not a call.
  auto r = run(call + R"("cmd":"sim_files_record",)" + args + "}}}\n" +
               call + R"("args":{"attemptId":"a"},)" + args + "}}}\n" +
               call + R"("note":{"a":1,"a":2},)" + args + R"(,"change":"deleted"}}})" "\n"
               R"({"deep_link":"varnex://a","deep_link":"varnex://b"})" "\n" +
               call + args + "}}}\n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.lines, (std::vector<json>{
                         {{"n", 1}, {"err", "invalid call: duplicate field `cmd` at line 1 column 31"}},
                         {{"n", 2}, {"err", "invalid call: duplicate field `args` at line 1 column 57"}},
                         {{"n", 3}, {"err", "invalid call: duplicate field `a` at line 1 column 43"}},
                         {{"n", 4}, {"err", "invalid call: duplicate field `deep_link` at line 1 column 37"}},
                         {{"n", 5}, {"ok", nullptr}},
                     }));
  // Only the last call reached the log.
  const auto logged = activity_log_lines();
  ASSERT_EQ(logged.size(), 1u);
  // The third call would have ended in "deleted", so "added" together with the single line ties
  // the entry to the last call.
  EXPECT_EQ(json::parse(logged[0])["change"], "added");
}

TEST_F(InvokeProgram, AnAssignmentLinkOfTheStartWaitsForThePage) {
  auto r = run(
      "{\"cmd\":\"assignment_link_take\"}\n"
      "{\"cmd\":\"assignment_link_take\",\"args\":{\"unasked\":1}}\n"
      "{\"deep_link\":\"varnex://assignment//0B5E1C1E-3A55-4D1A-9C2B-6F3F7F1E2A10/\"}\n"
      "{\"cmd\":\"assignment_link_take\"}\n",
      {"varnex://assignment/0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a11"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.lines, (std::vector<json>{
                         {{"event", "assignment-link"}, {"payload", "0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a11"}},
                         {{"n", 1}, {"ok", "0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a11"}},
                         {{"n", 2}, {"ok", nullptr}},
                         {{"event", "assignment-link"}, {"payload", "0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a10"}},
                         {{"n", 4}, {"ok", "0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a10"}},
                     }));
}

TEST_F(InvokeProgram, PlaysARoadOfSyncAndAsyncCallsWithEventsAndOpenings) {
  // Nothing listens on port 9: the version check cannot reach the platform.
  auto r = run(
      "{\"cmd\":\"check_client_version\"}\n"
      "{\"cmd\":\"auth_session\"}\n"
      "{\"cmd\":\"auth_sign_in\"}\n"
      "{\"cmd\":\"auth_complete_link\"}\n"
      "{\"deep_link\":\"varnex://somewhere/else\"}\n"
      "{\"cmd\":\"bug_report_submit\",\"args\":{\"draft\":{\"description\":\"d\"}}}\n",
      {}, true, {{"VARNEX_PLATFORM_URL", "http://127.0.0.1:9"}});
  EXPECT_EQ(r.code, 0) << r.err;
  ASSERT_NE(reply_of(r.lines, 1), nullptr);
  // An unreachable platform is an answer of its own, `unknown`, and not an error of the command.
  EXPECT_EQ((*reply_of(r.lines, 1))["ok"], (json{{"kind", "unknown"}}));
  EXPECT_EQ((*reply_of(r.lines, 2))["ok"]["signed_in"], false);
  EXPECT_EQ((*reply_of(r.lines, 3))["ok"], nullptr);
  EXPECT_EQ((*reply_of(r.lines, 4))["err"],
            "invalid args `url` for command `auth_complete_link`: command auth_complete_link missing required key url");
  EXPECT_TRUE((*reply_of(r.lines, 6))["err"].get<std::string>().starts_with(
      "invalid args `draft` for command `bug_report_submit`: missing field `"))
      << r.out;

  std::vector<json> others;
  for (const auto& l : r.lines) {
    if (!l.contains("n")) others.push_back(l);
  }
  ASSERT_EQ(others.size(), 2u) << r.out;
  EXPECT_TRUE(others[0]["open"].get<std::string>().starts_with("http://127.0.0.1:9/")) << others[0];
  EXPECT_EQ(others[1], (json{{"event", "auth-error"}, {"payload", {{"message", "unexpected auth callback URL"}}}}));
  // The address was printed before the reply of the call that opened it.
  auto at = [&](const json& line) { return std::find(r.lines.begin(), r.lines.end(), line) - r.lines.begin(); };
  EXPECT_LT(at(others[0]), at(*reply_of(r.lines, 3)));
}

TEST_F(InvokeProgram, ListsTheCommandTable) {
  auto r = run("", {"--list-commands"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto listed = json::parse(r.out);
  // The expected table comes from a core built in this process, so the test compares the program's
  // printout with the library's own description and needs no edit when a command is added. The
  // folder lookups are placeholders.
  Core core(FolderLookup{[] { return std::filesystem::path("/unused"); }, [] { return std::nullopt; }}, {1, 1});
  EXPECT_EQ(listed, json(describe_commands(core.table())));
  for (const auto& row : listed) {
    EXPECT_TRUE(row["mode"] == "sync" || row["mode"] == "async") << row;
    EXPECT_TRUE(row["args"].is_array()) << row;
  }
}

TEST_F(InvokeProgram, ADataFolderThatCannotResolveIsAFatalStop) {
  auto r = run("{\"cmd\":\"x\"}\n", {}, /*with_home=*/false);
  // The stop comes before any call is served: the script's one line gets no reply, and the reason
  // goes to standard error. Code 1 is kept apart from the 2 that bad usage gives.
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "app data dir must resolve\n");
  EXPECT_EQ(r.out, "");
}

TEST_F(InvokeProgram, RefusesUnknownOptions) {
  auto r = run("", {"--verbose"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "usage: varnex-invoke [--list-commands | LINK]\n");
}

// Input that floods or nests without end is answered, briefly, line by line;
// nothing crashes and nothing comes back whole.
TEST_F(InvokeProgram, FloodsAndDeepNestingGetShortErrors) {
  // The brackets balance, so depth alone is at fault: 10,000 levels against the limit of 128 named
  // in the messages.
  const std::string deep = std::string(10000, '[') + std::string(10000, ']');
  const std::string long_name(10 * 1024 * 1024, 'x');
  // `starts` is compared as a prefix, because the replies quote cut input whose tail is not
  // spelled out here.
  struct FloodCase {
    const char* name;
    std::string line;
    std::string starts;
  };
  const std::vector<FloodCase> cases = {
      {"nested arguments", R"({"cmd":"read_file","args":{"path":)" + deep + "}}",
       "invalid args for command `read_file`: arrays and objects nested deeper than 128 levels"},
      {"a nested line", deep, "invalid args for command ``: arrays and objects nested deeper than 128 levels"},
      {"an unknown flood of a name", R"({"cmd":")" + long_name + R"("})", "Command xxxx"},
      {"a flood of the wrong kind", R"({"cmd":"append_event","args":{"event":")" + long_name + R"("}})",
       "invalid args `event` for command `append_event`: invalid type: string \"xxxx"},
      {"a bare string", R"("hello")", "a bare text or null answers a folder picker, and no call is waiting"},
      {"null", "null", "a bare text or null answers a folder picker, and no call is waiting"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run(c.line + "\n");
    EXPECT_EQ(r.code, 0) << r.err.substr(0, 2000);
    ASSERT_FALSE(r.lines.empty()) << "no reply";
    const auto& last = r.lines.back();
    // The last line is the one that must be the numbered reply; other output may come before it.
    ASSERT_TRUE(last.contains("n")) << last.dump().substr(0, 300);
    if (c.starts.empty()) continue;
    ASSERT_TRUE(last.contains("err")) << last.dump().substr(0, 300);
    const std::string err = last["err"].is_string() ? last["err"].get<std::string>() : last["err"].dump();
    EXPECT_TRUE(err.starts_with(c.starts)) << err.substr(0, 300);
    // Ten megabytes went in for two of the cases, so a reply under 500 bytes proves that the input
    // was not echoed whole.
    EXPECT_LT(err.size(), 500u);
  }
}

TEST_F(InvokeProgram, EchoedInputIsCutAndMarked) {
  // Of 300 bytes the first 200 come back, followed by a mark that gives the full length.
  const std::string name(300, 'q');
  auto r = run(R"({"cmd":")" + name + "\"}\n");
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_EQ(r.lines[0]["err"], "Command " + std::string(200, 'q') + "… (300 bytes in all) not found");
}

}  // namespace
}  // namespace varnex
