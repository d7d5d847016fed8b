/*
 * Writes a session's scenario into a workspace folder, with and without a file package, and
 * compares what lands on disk with exact texts. The builders `package_of` and `session_with` make
 * a valid session in memory; a test then spoils or varies one part, hands it to
 * `materialize_scenario` and checks which files exist and which must not. The files left after a
 * failure show the order of the work: the brief survives a failed manifest check, package.json
 * survives a refused path, and revs.json appears in neither case. The app data folder has to be
 * set on the state before a scenario is written. The later tests call the path rule, the test
 * command reader, the brief builder and the progress event directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/fixture.hpp"
#include "command/recording_app_handle.hpp"
#include "session_setup/materialize.hpp"
#include "util/sha256.hpp"
#include "workspace/workspace_folder.hpp"

namespace varnex::session {
namespace {

namespace fs = std::filesystem;
using testing_support::golden;
using testing_support::put;
using testing_support::SessionFixture;
using testing_support::slurp;

// The workspace folder opened as the start opens it.
UniqueFd opened(const fs::path& root) { return std::move(workspace::open_workspace(root).value()); }

// Some entries are malformed on purpose: a task without a title whose detail is a number, and a
// `required` flag that is a text instead of a boolean. The golden BRIEF.md fixes how the brief
// treats them, so an edit here that changes the brief needs the golden file changed with it.
nlohmann::json brief_content() {
  return nlohmann::json::parse(R"({
    "title": "Queue fix",
    "scenarioSummary": "Orders arrive twice.",
    "mission": "Find out why.",
    "tasks": [{"title": "Reproduce", "detail": "Write a failing test"}, {"title": "Fix"}, {"detail": 7}],
    "deliverableFields": [{"label": "Root cause", "required": true}, {"label": "Notes", "required": "true"},
                          {"label": "Risk"}],
    "unused": 1
  })");
}

// Builds a package that passes the integrity check, with one manifest digest for each file. Tests
// that need a broken package damage the result afterwards.
sim::FilePackage package_of(std::map<std::string, std::string> files) {
  sim::FilePackage p;
  p.scenarioId = "queue-fix";
  p.scenarioVersion = "3";
  p.label = "Queue fix";
  // The digests have to be taken before the next line moves `files` away, or the manifest would
  // come out empty.
  for (const auto& [path, text] : files) p.manifest[path] = sha256_hex(text);
  p.files = std::move(files);
  return p;
}

// Without a package the scenario files come from `workspace`, which becomes the session's state.
// With a package, `workspace` matters only for its test command, and then only if the package has
// none.
sim::FullSession session_with(std::optional<sim::FilePackage> package, nlohmann::json workspace = nlohmann::json::object(),
                              std::string id = "s1") {
  sim::FullSession s;
  s.session.id = std::move(id);
  s.content = brief_content();
  s.state.workspace = std::move(workspace);
  s.file_package = std::move(package);
  return s;
}

struct MaterializeTest : ::testing::Test {
  SessionFixture fx;
  // The workspace path is derived from the app data folder, so the state must know that folder
  // before a test writes a scenario. Tests that build their own SessionFixture for each case
  // repeat this call themselves.
  void SetUp() override { fx.core.state.set_app_data(fx.app_data()); }
  fs::path ws() const { return fx.workspace(); }
  fs::path state_file(const char* name) const { return ws() / ".varnex" / name; }
};

// Both possible sources name a test command here, the package and the session state. The golden
// test-command.json therefore also pins which of them is used.
TEST_F(MaterializeTest, PackageWorkspaceMatchesGoldenFilesByteForByte) {
  auto package = package_of({{"src/app.py", "print(1)\r\n"}, {"README.md", "hi"}});
  package.testCommand = {"python3", "-m", "pytest"};
  auto root = materialize_scenario(fx.core.state, session_with(package, {{"testCommand", "ignored"}}));
  ASSERT_TRUE(root) << error_message(root.error());
  EXPECT_EQ(*root, ws());
  EXPECT_EQ(slurp(ws() / "BRIEF.md"), golden("session/golden/BRIEF.md"));
  EXPECT_EQ(slurp(state_file("package.json")), golden("session/golden/package.json"));
  EXPECT_EQ(slurp(state_file("test-command.json")), golden("session/golden/test-command.json"));
  EXPECT_EQ(slurp(state_file("revs.json")), golden("session/golden/revs.json"));
  // Line ends arrive unconverted.
  EXPECT_EQ(slurp(ws() / "src" / "app.py"), "print(1)\r\n");
  EXPECT_EQ(slurp(ws() / "README.md"), "hi");
  // The start reads the map back at the next launch.
  auto revisions = parse_revisions_file(slurp(state_file("revs.json")));
  ASSERT_TRUE(revisions);
  // The brief is recorded at revision 0 and each scenario file at revision 1, which keeps the
  // generated brief apart from the files the package brought.
  EXPECT_EQ(*revisions, (RevisionMap{{"BRIEF.md", 0}, {"README.md", 1}, {"src/app.py", 1}}));
  // The state folder holds only what was named: no temporary file is left.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(ws() / ".varnex")) names.push_back(e.path().filename().string());
  // A directory walk has no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"package.json", "revs.json", "test-command.json"}));
}

// The manifest is checked as a whole before the first scenario file is written. One bad entry
// therefore keeps out the good files too, while the brief, written regardless of the check, stays.
TEST_F(MaterializeTest, ManifestFailureWritesNoScenarioFile) {
  struct Case {
    const char* name;
    // Changes a package that was valid when built, so each case fails for the one reason it names.
    std::function<void(sim::FilePackage&)> spoil;
    std::string message;
  };
  const std::string mismatch =
      "assignment integrity check failed: file 'b.txt' failed integrity verification (hash mismatch): the assignment "
      "package may be corrupted or tampered with. Please re-join the session to download a fresh copy.";
  // Files and manifest must match in both directions: a file without an entry fails, and so does
  // an entry without a file. The upper-case case shows that digests are compared as exact text, so
  // the same hash value in capitals counts as a mismatch.
  std::vector<Case> cases = {
      {"no files", [](auto& p) { p.files.clear(); p.manifest.clear(); },
       "assignment integrity check failed: the assignment package contains no files"},
      {"empty manifest", [](auto& p) { p.manifest.clear(); },
       "assignment integrity check failed: file 'a.txt' is missing from the package manifest"},
      {"upper-case digest",
       [](auto& p) {
         // toupper is undefined for negative values, and a plain char may be signed, hence the
         // cast to unsigned char first.
         for (auto& c : p.manifest["b.txt"]) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
       },
       mismatch},
      {"digest of other text", [](auto& p) { p.manifest["b.txt"] = sha256_hex("B\n"); }, mismatch},
      {"entry without file", [](auto& p) { p.manifest["c.txt"] = sha256_hex(""); },
       "assignment integrity check failed: manifest entry 'c.txt' has no file in the package"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own folders, because a file left by an earlier case would break the
    // checks for absent files below.
    SessionFixture local;
    local.core.state.set_app_data(local.app_data());
    auto package = package_of({{"a.txt", "a\n"}, {"b.txt", "b\n"}});
    package.testCommand = {"make", "test"};
    c.spoil(package);
    auto root = materialize_scenario(local.core.state, session_with(package));
    ASSERT_FALSE(root);
    EXPECT_EQ(root.error().kind(), ErrorKind::Integrity);
    EXPECT_EQ(error_message(root.error()), c.message);
    auto w = local.workspace();
    EXPECT_TRUE(fs::exists(w / "BRIEF.md"));
    // In the mismatch cases a.txt is intact and its digest is right, yet it must be absent as
    // well.
    for (const char* gone : {"a.txt", "b.txt", "c.txt", ".varnex/package.json", ".varnex/test-command.json",
                             ".varnex/revs.json"}) {
      EXPECT_FALSE(fs::exists(w / gone)) << gone;
    }
  }
}

// With no package, the files are taken from the `files` object of the session state. An entry
// whose value is not a text, such as `count`, is skipped without failing the start, and an empty
// text still makes an empty file.
TEST_F(MaterializeTest, WithoutPackageTakesStringFilesInByteOrderAndTheStateTestCommand) {
  auto workspace = nlohmann::json::parse(
      R"({"files": {"b/z.txt": "z", "B.txt": "upper", "count": 3, "a.txt": ""}, "testCommand": "make test"})");
  auto root = materialize_scenario(fx.core.state, session_with(std::nullopt, workspace));
  ASSERT_TRUE(root) << error_message(root.error());
  EXPECT_EQ(slurp(ws() / "b" / "z.txt"), "z");
  EXPECT_EQ(slurp(ws() / "a.txt"), "");
  EXPECT_FALSE(fs::exists(ws() / "count"));
  // This file describes a package, so a session without one does not get it.
  EXPECT_FALSE(fs::exists(state_file("package.json")));
  // Kept as it came, whatever its type; the reader then refuses it.
  EXPECT_EQ(slurp(state_file("test-command.json")), "\"make test\"");
  // Names are ordered by byte value, so capitals come before small letters. B.txt precedes
  // BRIEF.md because '.' (0x2E) is below 'R' (0x52). The skipped `count` has no revision.
  EXPECT_EQ(slurp(state_file("revs.json")), "{\n  \"B.txt\": 1,\n  \"BRIEF.md\": 0,\n  \"a.txt\": 1,\n  \"b/z.txt\": 1\n}");
}

// The package's command is taken if it has one, and otherwise the one in the session state. If
// neither gives a command, no file is written and the start still succeeds, even when the state is
// not a JSON object.
TEST_F(MaterializeTest, TestCommandSources) {
  struct Case {
    const char* name;
    std::vector<std::string> package_command;
    nlohmann::json workspace;
    // Exact text of the file, or none if the file must not exist.
    std::optional<std::string> written;
  };
  std::vector<Case> cases = {
      {"package command wins", {"pytest"}, {{"testCommand", {"npm", "test"}}}, "[\n  \"pytest\"\n]"},
      {"empty package command falls back", {}, {{"testCommand", {"npm", "test"}}}, "[\n  \"npm\",\n  \"test\"\n]"},
      {"neither", {}, nlohmann::json::object(), std::nullopt},
      {"workspace not an object", {}, "text", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionFixture local;
    local.core.state.set_app_data(local.app_data());
    auto package = package_of({{"a.txt", "a"}});
    package.testCommand = c.package_command;
    ASSERT_TRUE(materialize_scenario(local.core.state, session_with(package, c.workspace)));
    auto path = local.workspace() / ".varnex" / "test-command.json";
    if (c.written) {
      EXPECT_EQ(slurp(path), *c.written);
    } else {
      EXPECT_FALSE(fs::exists(path));
    }
  }
}

// The run replaces files the scenario names and deletes nothing else. A test command file already
// in place also stays, because this session declares no command and so nothing is written over it.
TEST_F(MaterializeTest, SecondRunOverwritesWhatItNamesAndKeepsTheRest) {
  put(ws() / "mine.txt", "candidate's own");
  put(ws() / "a.txt", "old");
  put(state_file("test-command.json"), "[\"old\"]");
  ASSERT_TRUE(materialize_scenario(fx.core.state, session_with(package_of({{"a.txt", "new"}}))));
  EXPECT_EQ(slurp(ws() / "a.txt"), "new");
  EXPECT_EQ(slurp(ws() / "mine.txt"), "candidate's own");
  EXPECT_EQ(slurp(state_file("test-command.json")), "[\"old\"]");
}

// `package_of` gives both files correct digests, so the manifest check passes and the refusal
// comes from the path rule. By then package.json is already on disk. The missing revs.json shows
// that revisions are recorded only after the scenario files have been written.
TEST_F(MaterializeTest, RefusedScenarioPathStopsBeforeRevisions) {
  auto package = package_of({{"a.txt", "a"}, {".varnex/session.json", "{}"}});
  // A scenario must not be able to replace the application's own state, so this text has to
  // survive the refused write.
  put(state_file("session.json"), "kept");
  auto root = materialize_scenario(fx.core.state, session_with(package));
  ASSERT_FALSE(root);
  EXPECT_EQ(error_message(root.error()), "path escapes the workspace");
  EXPECT_EQ(slurp(state_file("session.json")), "kept");
  EXPECT_TRUE(fs::exists(state_file("package.json")));
  EXPECT_FALSE(fs::exists(state_file("revs.json")));
}

// The id becomes a folder name under the sessions folder. Separators of both kinds, a colon, the
// dot names and the empty id are refused before a folder is made.
TEST_F(MaterializeTest, SessionIdThatIsNotOnePlainNameWritesNothing) {
  for (const char* id : {"", ".", "..", "../s1", "a/b", "a\\b", "c:d"}) {
    SCOPED_TRACE(id);
    auto root = materialize_scenario(fx.core.state, session_with(package_of({{"a.txt", "a"}}), {}, id));
    ASSERT_FALSE(root);
    EXPECT_EQ(root.error().kind(), ErrorKind::NoSession);
  }
  // The ids share one fixture, so this single check after the loop covers them all: not even the
  // parent folder was created.
  EXPECT_FALSE(fs::exists(fx.sessions()));
}

TEST(WritePackageFile, PathRule) {
  struct Case {
    std::string path;
    bool accepted;
  };
  // A backslash counts as a separator, so the rules for rooted paths and for `.varnex` hold with
  // either slash. Two dots are refused even inside a name, as in `notes..txt`, and a colon is
  // refused as in a drive prefix. The last path is built with its length of 8, since a plain
  // literal would end at the zero byte and test only `nul`.
  std::vector<Case> cases = {
      {"deep/er/file.txt", true},
      {"back\\slash.txt", true},
      {"../escape.txt", false},
      {"/etc/escape.txt", false},
      {"notes..txt", false},
      {"a/../b.txt", false},
      {"C:escape.txt", false},
      {"\\\\server\\share\\x", false},
      {"\\rooted.txt", false},
      {"", false},
      {".varnex/revs.json", false},
      {".varnex\\lock", false},
      {std::string("nul\0.txt", 8), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    testing_support::TempDir dir;
    fs::path ws = dir / "ws";
    fs::create_directories(ws);
    // The temporary descriptor lives until the end of the full expression, so it is still open
    // while the file is written.
    auto written = write_package_file(opened(ws).get(), c.path, "text");
    if (c.accepted) {
      ASSERT_TRUE(written) << error_message(written.error());
    } else {
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error().kind(), ErrorKind::PathEscape);
      // Nothing at all was created, not even a folder.
      EXPECT_TRUE(fs::is_empty(ws));
    }
  }
  // The loop above looks only at acceptance; this part checks where the text lands. One descriptor
  // serves both writes, missing folders are created on the way, and `back\slash.txt` ends up as
  // slash.txt in the folder `back`.
  testing_support::TempDir dir;
  const UniqueFd fd = opened(dir.path());
  ASSERT_TRUE(write_package_file(fd.get(), "deep/er/file.txt", "x"));
  EXPECT_EQ(slurp(dir / "deep" / "er" / "file.txt"), "x");
  ASSERT_TRUE(write_package_file(fd.get(), "back\\slash.txt", "y"));
  EXPECT_EQ(slurp(dir / "back" / "slash.txt"), "y");
}

// The path `link/f.txt` has nothing wrong in its text, so the refusal has to come from opening the
// folders themselves. The link is refused with the same error kind as a path that escapes by its
// spelling.
TEST(WritePackageFile, DoesNotFollowAFolderLinkOutOfTheWorkspace) {
  testing_support::TempDir dir;
  fs::create_directories(dir / "ws");
  fs::create_directories(dir / "outside");
  fs::create_directory_symlink(dir / "outside", dir / "ws" / "link");
  auto written = write_package_file(opened(dir / "ws").get(), "link/f.txt", "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind(), ErrorKind::PathEscape);
  EXPECT_FALSE(fs::exists(dir / "outside" / "f.txt"));
}

TEST(LoadTestCommand, ReadsOnlyAnArrayOfTexts) {
  struct Case {
    const char* name;
    // Content of test-command.json, or none to leave the file out.
    std::optional<std::string> file;
    std::optional<std::string> message;  // none: read
  };
  std::vector<Case> cases = {
      {"array", R"([ "python3", "-m", "pytest" ] )", std::nullopt},
      {"missing", std::nullopt, "execution error: this assignment does not declare a local test command"},
      {"single string", R"("pytest")", "execution error: bad test command"},
      {"array with a number", R"(["pytest", 1])", "execution error: bad test command"},
      {"not JSON", "pytest -q", "execution error: bad test command"},
      {"empty array", "[]", "execution error: scenario has no test command"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionFixture fx;
    // The reader finds the file through the active session. Without this call it would fail with
    // NoSession, as the `idle` fixture at the end shows.
    fx.activate();
    if (c.file) put(fx.workspace() / ".varnex" / "test-command.json", *c.file);
    auto command = load_test_command(fx.core.state);
    if (!c.message) {
      ASSERT_TRUE(command) << error_message(command.error());
      EXPECT_EQ(*command, (std::vector<std::string>{"python3", "-m", "pytest"}));
    } else {
      ASSERT_FALSE(command);
      EXPECT_EQ(error_message(command.error()), *c.message);
    }
  }
  SessionFixture idle;
  auto none = load_test_command(idle.core.state);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind(), ErrorKind::NoSession);
}

// A field that is missing or has the wrong type is left out without an error, and content that is
// not an object gives an empty brief.
TEST(Brief, EdgeForms) {
  struct Case {
    const char* content;
    std::string brief;
  };
  // An empty array still prints its heading, while a value that is not an array drops the whole
  // section. In the last case `tasks` is an object and `deliverableFields` a text, so only the
  // summary `S` remains.
  std::vector<Case> cases = {
      {R"("a text")", ""},
      {R"({})", ""},
      {R"({"title": 5, "mission": null})", ""},
      {R"({"tasks": []})", "## Tasks\n\n\n"},
      {R"({"deliverableFields": []})", "## Deliverable\n\n"},
      {R"({"tasks": {}, "deliverableFields": "x", "scenarioSummary": "S"})", "S\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    EXPECT_EQ(build_brief(nlohmann::json::parse(c.content)), c.brief);
  }
}

// The payload is compared as exact text, so the order of its members counts too. Without a message
// the member is absent, not null.
TEST(ProvisionProgress, PayloadLeavesAnAbsentMessageOut) {
  RecordingAppHandle app;
  emit_provision_progress(&app, "runtime", "started");
  emit_provision_progress(&app, "materialize", "failed", "io error: disk full");
  // A null handle is accepted and the event is dropped, which is why only two events are expected.
  emit_provision_progress(nullptr, "fetch", "ok");
  auto sent = app.recorded_events().named("provision-progress");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].payload_json, R"({"step":"runtime","state":"started"})");
  EXPECT_EQ(sent[1].payload_json, R"({"step":"materialize","state":"failed","message":"io error: disk full"})");
}

}  // namespace
}  // namespace varnex::session
