// What tools leave in a workspace (a virtual environment, a git repository,
// a compiled program, a byte-code cache, odd names, links, a folder too
// deep) never stops a sync, a test run, the fingerprint or a hand-in: each
// entry is left out and named once in the sync summary, while the saved text
// reaches the platform and nothing from outside is sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include <nlohmann/json.hpp>

#include "fake_platform/run_routes.hpp"
#include "sync_road/left_out_print.hpp"
#include "os/process/process.hpp"
#include "submission/submit_fixture.hpp"
#include "support/ci.hpp"
#include "sync/sync_push.hpp"
#include "sync_road/road_fixture.hpp"
#include "test_runs/test_runs.hpp"
#include "workspace/workspace_files.hpp"

namespace varnex::sync::leftovers {
namespace {

namespace fs = std::filesystem;
using fake::Reply;
using testing_support::kState;
using testing_support::put;
using testing_support::slurp;

constexpr std::string_view kSaved = "print('work')\n";
constexpr std::string_view kOutsideText = "outside secret";

// Runs a shell line in `folder`; false when it could not run or failed.
bool shell(const fs::path& folder, const std::string& line) {
  os::ProcessSpec spec{.program = "/bin/sh", .args = {"-c", line}};
  spec.working_dir = folder;
  auto ran = os::run_process(spec, os::RunLimits{});
  return ran && ran->exit && ran->exit->code == 0;
}

bool have(const char* tool) { return shell("/", std::string("command -v ") + tool + " >/dev/null"); }

struct Case {
  const char* name;
  std::vector<const char*> tools;  // needed on PATH
  std::function<void(const fs::path& root, const fs::path& outside)> build;
  std::vector<LeftOutEntry> left_out;  // the whole list the summary names
  std::set<std::string> also_sent{};   // text files the case adds beside the saved one
};

std::string deep_folder() {
  std::string path;
  for (int i = 0; i < 256; ++i) path += "d/";
  return path;
}

std::vector<Case> cases() {
  using R = LeftOutReason;
  return {
      {"a virtual environment, made by python",
       {"python3"},
       [](const fs::path& r, const fs::path&) { ASSERT_TRUE(shell(r, "python3 -m venv --without-pip .venv")); },
       // Its "pyvenv.cfg" tells it: the interpreter's links and its scripts
       // are the tool's, left out whole.
       {{".venv/", LeftOutReason::tool_folder}}},
      {"the links of a virtual environment, made by hand",
       {},
       [](const fs::path& r, const fs::path& o) {
         fs::create_directories(r / "env" / "bin");
         fs::create_symlink("/usr/bin/python3", r / "env" / "bin" / "python3");
         fs::create_symlink("self", r / "env" / "bin" / "self");
         fs::create_symlink("missing", r / "env" / "bin" / "dangling");
         fs::create_directory_symlink("bin", r / "env" / "lib64");
         put(o / "secret.txt", kOutsideText);
         fs::create_symlink(o / "secret.txt", r / "secret.txt");
         fs::create_directory_symlink(o, r / "out");
       },
       {{"env/bin/dangling", R::link},
        {"env/bin/python3", R::link},
        {"env/bin/self", R::link},
        {"env/lib64", R::link},
        {"out", R::link},
        {"secret.txt", R::link}}},
      {"git init and a commit",
       {"git"},
       [](const fs::path& r, const fs::path&) {
         put(r / "notes.md", "notes\n");
         ASSERT_TRUE(shell(r, "git init -q && git add notes.md && "
                              "git -c user.name=t -c user.email=t@example.com commit -qm first"));
       },
       {{".git/", R::tool_folder}},
       {"notes.md"}},
      {"a compiled program",
       {"cc"},
       [](const fs::path& r, const fs::path&) {
         put(r / "t.c", "int main(void) { return 0; }\n");
         ASSERT_TRUE(shell(r, "cc -o app t.c"));
       },
       {{"app", R::not_text}},
       {"t.c"}},
      {"a byte-code cache and an image",
       {},
       [](const fs::path& r, const fs::path&) {
         put(r / "m.py", "x = 1\n");
         put(r / "__pycache__" / "m.cpython-311.pyc", std::string("\xa7\r\r\n\0\0\0\0\xe3\0\0\0", 12));
         put(r / "assets" / "logo.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
       },
       {{"__pycache__/m.cpython-311.pyc", R::not_text}, {"assets/logo.png", R::not_text}},
       {"m.py"}},
      {"names that are not UTF-8, or hold a backslash, a colon or two dots",
       {},
       [](const fs::path& r, const fs::path&) {
         put(r / "caf\xE9.txt", "x");
         put(r / "caf\xE8.txt", "y");
         put(r / "a\\b.txt", "z");
         put(r / "log 12:30.txt", "t");
         put(r / "bad\xFF" / "in.txt", "w");
       },
       {{"a\\b.txt", R::name},
        {"bad\xEF\xBF\xBD/", R::name},
        {"caf\xEF\xBF\xBD.txt", R::name},
        {"caf\xEF\xBF\xBD.txt", R::name},
        {"log 12:30.txt", R::name}}},
      {"a link to a file inside",
       {},
       [](const fs::path& r, const fs::path&) {
         put(r / "lib.py", std::string(3000, 'L'));
         fs::create_symlink("lib.py", r / "alias.py");
       },
       {{"alias.py", R::link}},
       {"lib.py"}},
      {"a folder 256 deep",
       {},
       [](const fs::path& r, const fs::path&) {
         fs::path deep = r;
         for (int i = 0; i < 256; ++i) deep /= "d";
         fs::create_directories(deep);
         put(deep / "f.txt", "deep");
         put(r / "d" / "near.txt", "near");
       },
       {{deep_folder(), R::too_deep}},
       {"d/near.txt"}},
  };
}

// One road through the client: what reached the platform's files object,
// and what the summary named, or the road's failure.
struct Reached {
  nlohmann::json files;
  std::vector<LeftOutEntry> left_out;
};
using Road = std::function<Result<Reached>(testing_support::SubmitFixture&)>;

nlohmann::json last_body(const std::vector<fake::RecordedRequest>& requests) {
  return requests.empty() ? nlohmann::json() : nlohmann::json::parse(requests.back().body);
}

Result<Reached> by_sync(testing_support::SubmitFixture& fx) {
  fx.server.on("PATCH", std::string(kState)).reply(Reply::json(200, R"({"revision":6})"));
  auto summary = sync_now(fx.sign_in.context(), fx.core, &fx.app);
  if (!summary) return fail(summary.error());
  if (summary->phase != SyncPhase::synced) return fail(AppError::execution("not synced"));
  return Reached{last_body(fx.server.requests_to("PATCH", kState))["workspace"]["files"], summary->left_out};
}

Result<Reached> by_test_run(testing_support::SubmitFixture& fx) {
  fx.package(R"({"scenarioId":"s","scenarioVersion":"1","execution":"remote"})");
  fx.server.on("POST", fake::runs_path())
      .reply(Reply::json_value(200, fake::remote_run_reply_json(fake::remote_run_json())));
  auto run = test_runs::run_tests(fx.sign_in.context(), fx.core, test_runs::TestRunOptions{});
  if (!run) return fail(run.error());
  return Reached{last_body(fx.server.requests_to("POST", fake::runs_path()))["files"],
                 fx.core.sync.sync_status().left_out};
}

// The review reads the summary after the fingerprint's look; the hand-in
// then sends its files.
Result<Reached> by_submit(testing_support::SubmitFixture& fx) {
  auto fingerprint = test_runs::workspace_fingerprint(fx.core);
  if (!fingerprint) return fail(fingerprint.error());
  const auto named = fx.core.sync.sync_status().left_out;
  fx.package(R"({"scenarioId":"s","scenarioVersion":"1"})");
  fx.submit_route();
  auto receipt = submission::submit(fx.sign_in.context(), fx.core, fx.recent_errors, nlohmann::json::object(), false);
  if (!receipt) return fail(receipt.error());
  return Reached{last_body(fx.submits())["fileSnapshot"]["files"], named};
}

TEST(LeftOut, ToolsLeavingsAreNamedAndTheSavedTextStillReachesThePlatform) {
  const std::vector<std::pair<const char*, Road>> roads = {
      {"sync_now", by_sync}, {"run_tests", by_test_run}, {"submit", by_submit}};
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    bool missing = false;
    for (const char* tool : c.tools) missing = missing || !have(tool);
    if (missing) {
      if (testing_support::under_ci()) ADD_FAILURE() << "a tool of this case is missing";
      continue;
    }
    for (const auto& [road_name, road] : roads) {
      SCOPED_TRACE(road_name);
      testing_support::SubmitFixture fx;
      const fs::path outside = fx.dir.path() / "outside";
      fs::create_directories(outside);
      c.build(fx.root(), outside);
      fx.save("work.py", kSaved);
      const std::vector<LeftOutEntry>& expected = c.left_out;

      // Twice: the next call is not stopped by what the first left out.
      for (int round = 0; round < (std::string_view(road_name) == "submit" ? 1 : 2); ++round) {
        if (round == 1) fx.save("work.py", kSaved);
        auto reached = road(fx);
        ASSERT_TRUE(reached) << error_message(reached.error());
        EXPECT_EQ(reached->left_out, expected);
        ASSERT_TRUE(reached->files.is_object()) << reached->files.dump();
        EXPECT_EQ(reached->files.value("work.py", ""), kSaved);
        std::set<std::string> sent;
        for (const auto& [path, text] : reached->files.items()) sent.insert(path);
        std::set<std::string> wanted = c.also_sent;
        wanted.insert("work.py");
        EXPECT_EQ(sent, wanted);
        EXPECT_EQ(reached->files.dump().find(kOutsideText), std::string::npos);
      }
    }
  }
}

// A link's target is never sent under the link's name, and the listing,
// the reading and the push agree on every entry.
TEST(LeftOut, TheListingReadingAndPushAgreeOnEveryEntry) {
  testing_support::SubmitFixture fx;
  const fs::path r = fx.root();
  put(r / "lib.py", std::string(30301, 'L'));
  fs::create_symlink("lib.py", r / "alias.py");
  put(r / "a\\b.txt", "backslash");
  put(r / "x\xE9.txt", "one");
  put(r / "x\xE8.txt", "two");
  put(r / "app", std::string("\x7f" "ELF\0\xff", 6));
  ASSERT_TRUE(shell(r, "mkdir -p .git/objects && printf 'ref: refs/heads/main\\n' > .git/HEAD"));
  fx.save("work.py", kSaved);

  auto listed = workspace::list_files(fx.core);
  ASSERT_TRUE(listed) << error_message(listed.error());
  std::vector<std::string> paths;
  for (const auto& entry : *listed) paths.push_back(entry.path);
  // A program is listed (telling it would mean reading it); the summary
  // names it, and reading it is refused.
  EXPECT_EQ(paths, (std::vector<std::string>{"app", "lib.py", "work.py"}));
  auto link = workspace::read_file(fx.core, "alias.py");
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().kind(), ErrorKind::PathEscape);
  auto program = workspace::read_file(fx.core, "app");
  ASSERT_FALSE(program);
  EXPECT_EQ(program.error().kind(), ErrorKind::NotFound);

  auto synced = by_sync(fx);
  ASSERT_TRUE(synced) << error_message(synced.error());
  EXPECT_EQ(synced->files, (nlohmann::json{{"lib.py", std::string(30301, 'L')}, {"work.py", kSaved}}));
  EXPECT_EQ(synced->left_out, (std::vector<LeftOutEntry>{{".git/", LeftOutReason::tool_folder},
                                                         {"a\\b.txt", LeftOutReason::name},
                                                         {"alias.py", LeftOutReason::link},
                                                         {"app", LeftOutReason::not_text},
                                                         {"x\xEF\xBF\xBD.txt", LeftOutReason::name},
                                                         {"x\xEF\xBF\xBD.txt", LeftOutReason::name}}));
  EXPECT_EQ(fx.core.sync.load().dirty_paths, std::vector<std::string>{});
}

// A saved file a tool then turns into a program or a link can never be
// carried: its mark goes with the push that names it, so the indicator does
// not stay "saved" for ever.
TEST(LeftOut, AMarkOfAFileNoPushCanCarryGoesWithThePushThatNamesIt) {
  testing_support::SubmitFixture fx;
  fx.save("tool.sh", "echo\n");
  fx.save("work.py", kSaved);
  put(fx.root() / "tool.sh", std::string("\0\xff", 2));
  auto synced = by_sync(fx);
  ASSERT_TRUE(synced) << error_message(synced.error());
  EXPECT_EQ(synced->left_out, (std::vector<LeftOutEntry>{{"tool.sh", LeftOutReason::not_text}}));
  EXPECT_EQ(fx.core.sync.load().dirty_paths, std::vector<std::string>{});
  EXPECT_EQ(fx.core.sync.phase(), SyncPhase::synced);
}

// The scenario's own test command builds a program: the next run, a sync
// and the hand-in go on, naming it.
TEST(LeftOut, AProgramTheTestCommandBuildsStopsNothingAfterIt) {
  if (!have("cc")) VARNEX_SKIP_UNLESS_CI("no C compiler");
  testing_support::SubmitFixture fx;
  put(fx.root() / "t.c", "int main(void) { return 0; }\n");
  put(fx.root() / ".varnex" / "test-command.json", R"(["/bin/sh","-c","cc -o app t.c && ./app"])");
  for (int run = 0; run < 2; ++run) {
    auto result = test_runs::run_tests(fx.sign_in.context(), fx.core, test_runs::TestRunOptions{});
    ASSERT_TRUE(result) << error_message(result.error());
    EXPECT_EQ(result->exit_code, 0);
  }
  EXPECT_EQ(fx.core.sync.sync_status().left_out, (std::vector<LeftOutEntry>{{"app", LeftOutReason::not_text}}));
  fx.save("work.py", kSaved);
  auto synced = by_sync(fx);
  ASSERT_TRUE(synced) << error_message(synced.error());
  EXPECT_EQ(synced->files, (nlohmann::json{{"t.c", "int main(void) { return 0; }\n"}, {"work.py", kSaved}}));
  auto submitted = by_submit(fx);
  ASSERT_TRUE(submitted) << error_message(submitted.error());
  EXPECT_EQ(submitted->left_out, (std::vector<LeftOutEntry>{{"app", LeftOutReason::not_text}}));
}

}  // namespace
}  // namespace varnex::sync::leftovers
