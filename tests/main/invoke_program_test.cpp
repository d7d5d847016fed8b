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
  ProgramRun run(const std::string& script, std::vector<std::string> args = {}, bool with_home = true) {
    auto input = temp / "script.jsonl";
    std::ofstream(input) << script;
    os::ProcessSpec spec;
    spec.program = "/bin/sh";
    spec.args = {"-c", "prog=$1; in=$2; shift 2; exec \"$prog\" \"$@\" < \"$in\"", "sh",
                 VARNEX_BINARY_DIR "/varnex-invoke", input.string()};
    spec.args.insert(spec.args.end(), args.begin(), args.end());
    spec.environment = os::Environment{{"PATH", "/usr/bin:/bin"}};
    if (with_home) {
      spec.environment->push_back({"HOME", (temp / "home").string()});
      spec.environment->push_back({"XDG_DATA_HOME", (temp / "data").string()});
    }
    os::RunLimits limits;
    limits.timeout = std::chrono::seconds(60);
    auto outcome = os::run_process(spec, limits);
    EXPECT_TRUE(outcome.has_value());
    ProgramRun r;
    if (!outcome) return r;
    EXPECT_FALSE(outcome->timed_out);
    r.code = outcome->exit ? outcome->exit->code : -1;
    r.out = outcome->out.bytes;
    r.err = outcome->err.bytes;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      auto parsed = json::parse(line, nullptr, false);
      EXPECT_FALSE(parsed.is_discarded()) << "not a JSON line: " << line;
      r.lines.push_back(parsed);
    }
    return r;
  }

  testing_support::TempDir temp;
};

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

TEST_F(InvokeProgram, ListsTheCommandTable) {
  auto r = run("", {"--list-commands"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto listed = json::parse(r.out);
  Core core(FolderLookup{[] { return std::filesystem::path("/unused"); }, [] { return std::nullopt; }}, {1, 1});
  EXPECT_EQ(listed, json(describe_commands(core.table())));
  for (const auto& row : listed) {
    EXPECT_TRUE(row["mode"] == "sync" || row["mode"] == "async") << row;
    EXPECT_TRUE(row["args"].is_array()) << row;
  }
}

TEST_F(InvokeProgram, ADataFolderThatCannotResolveIsAFatalStop) {
  auto r = run("{\"cmd\":\"x\"}\n", {}, /*with_home=*/false);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "app data dir must resolve\n");
  EXPECT_EQ(r.out, "");
}

TEST_F(InvokeProgram, RefusesUnknownOptions) {
  auto r = run("", {"--verbose"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "usage: varnex-invoke [--list-commands | LINK]\n");
}

}  // namespace
}  // namespace varnex
