/*
 * Checks how the state folder is picked from environment variables, and which fixed coverage texts
 * an adapter identifier gets. The folder rule runs first through cli_state_root_from with a lookup
 * over a map, so the table of cases does not depend on the machine's own variables. It then runs
 * through cli_state_root against real variables, which the test changes between calls.
 */
#include <map>

#include <gtest/gtest.h>

#include "capture_sessions/capture_sessions.hpp"
#include "fake_platform/auth_routes.hpp"

namespace varnex::capture_sessions {
namespace {

using Env = std::map<std::string, std::string>;

// The lookup keeps "absent" (nullopt) apart from "present but empty" (an empty string). The cases
// need that difference: an empty USERPROFILE gives a relative path, while an absent one lets HOME
// be used.
std::string state_root_of(const Env& env) {
  return cli_state_root_from([&env](const char* name) -> std::optional<std::string> {
           auto it = env.find(name);
           if (it == env.end()) return std::nullopt;
           return it->second;
         })
      .string();
}

TEST(CliStateRoot, FollowsTheToolsRule) {
  // The byte 0xFF cannot occur in well-formed UTF-8, so one such byte makes the whole value
  // unusable.
  const std::string not_utf8 = "/bad\xff";
  struct Case {
    const char* what;
    Env env;
    std::string root;
  };
  // The order is VARNEX_CLI_HOME, LOCALAPPDATA, USERPROFILE, HOME, then ".". Only the first is
  // trimmed and used as it stands; LOCALAPPDATA gets "/Varnex/cli" appended, and the last three
  // get "AppData/Local/Varnex/cli".
  const std::vector<Case> cases = {
      {"the tool's home, trimmed, nothing appended", {{"VARNEX_CLI_HOME", "  /srv/cli  "}, {"HOME", "/h"}}, "/srv/cli"},
      {"Unicode white space is trimmed too", {{"VARNEX_CLI_HOME", "\xE3\x80\x80/srv/cli\t"}}, "/srv/cli"},
      {"an empty tool home counts as unset", {{"VARNEX_CLI_HOME", ""}, {"LOCALAPPDATA", "/l"}}, "/l/Varnex/cli"},
      {"an all-blank tool home counts as unset", {{"VARNEX_CLI_HOME", " \t\n"}, {"HOME", "/h"}},
       "/h/AppData/Local/Varnex/cli"},
      {"LOCALAPPDATA as the base", {{"LOCALAPPDATA", "/l"}, {"USERPROFILE", "/u"}}, "/l/Varnex/cli"},
      {"an empty LOCALAPPDATA falls through", {{"LOCALAPPDATA", ""}, {"USERPROFILE", "/u"}},
       "/u/AppData/Local/Varnex/cli"},
      {"a blank LOCALAPPDATA is used untrimmed", {{"LOCALAPPDATA", " "}}, " /Varnex/cli"},
      {"USERPROFILE before HOME", {{"USERPROFILE", "/u"}, {"HOME", "/h"}}, "/u/AppData/Local/Varnex/cli"},
      {"an empty USERPROFILE is used: relative", {{"USERPROFILE", ""}, {"HOME", "/h"}}, "AppData/Local/Varnex/cli"},
      {"HOME on a usual Linux account", {{"HOME", "/home/ana"}}, "/home/ana/AppData/Local/Varnex/cli"},
      {"nothing set: below the current folder", {}, "./AppData/Local/Varnex/cli"},
      {"a tool home that is not UTF-8 is skipped", {{"VARNEX_CLI_HOME", not_utf8}, {"HOME", "/h"}},
       "/h/AppData/Local/Varnex/cli"},
      {"a LOCALAPPDATA that is not UTF-8 is skipped", {{"LOCALAPPDATA", not_utf8}, {"HOME", "/h"}},
       "/h/AppData/Local/Varnex/cli"},
      {"a USERPROFILE that is not UTF-8 is skipped", {{"USERPROFILE", not_utf8}, {"HOME", "/h"}},
       "/h/AppData/Local/Varnex/cli"},
      {"a HOME that is not UTF-8 is skipped", {{"HOME", not_utf8}}, "./AppData/Local/Varnex/cli"},
  };
  for (const auto& c : cases) EXPECT_EQ(state_root_of(c.env), c.root) << c.what;
}

// The process environment is read on every call, so a change takes effect
// at the next command; whether the folder exists does not matter.
TEST(CliStateRoot, ReadsTheEnvironmentEachTime) {
  fake::ScopedEnv env;
  // These three come before HOME, so a value left over from the machine running the test would
  // hide the HOME set below.
  env.set("VARNEX_CLI_HOME", std::nullopt).set("LOCALAPPDATA", std::nullopt).set("USERPROFILE", std::nullopt);
  env.set("HOME", "/nonexistent/home");
  EXPECT_EQ(cli_state_root(), "/nonexistent/home/AppData/Local/Varnex/cli");
  EXPECT_EQ(cli_state_root(), cli_state_root());
  // HOME is still set here, so the new answer also shows that the tool's home wins over it.
  env.set("VARNEX_CLI_HOME", " /elsewhere ");
  EXPECT_EQ(cli_state_root(), "/elsewhere");
}

// Identifiers are matched whole and case-sensitively. "Cursor", " cursor" and "cursor-beta"
// therefore get the unknown text, not the texts of "cursor".
TEST(AdapterCoverage, FixedTextsByExactIdentifier) {
  const std::vector<std::string> unknown = {"Unknown adapter \xE2\x80\x94 coverage limits not declared"};
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"cursor",
       {"Cursor Tab inline completions", "Manual keystrokes outside agent hooks",
        "Cloud background agents not in this folder"}},
      {"claude-code",
       {"PreToolUse permission gating (not installed)", "Hidden model chain-of-thought",
        "Edits outside Claude Code tool calls"}},
      {"codex-app-server",
       {"Independent Codex sessions not started through Varnex", "Codex cloud runs", "Reasoning token streams"}},
      {"Cursor", unknown},
      {" cursor", unknown},
      {"cursor-beta", unknown},
      {"", unknown},
  };
  for (const auto& [id, texts] : cases) EXPECT_EQ(describe_adapter_coverage(id), texts) << id;
}

}  // namespace
}  // namespace varnex::capture_sessions
