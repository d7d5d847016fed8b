// Handing a task to the file manager, an editor and the browser: a real
// launcher on a temporary PATH, and the opener's record of what it opened.
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "command/recording_app_handle.hpp"
#include "standard_fixture.hpp"
#include "support/hang.hpp"

namespace varnex::task::standard::testing {
namespace {

class Open : public EngWorld {
 protected:
  // Runs even when an ASSERT left the test early, so no launcher outlives its test.
  ~Open() override {
    // The launcher sleeps far longer than any test: it ends with its test.
    const std::string pid = std::filesystem::exists(pid_file()) ? read_text(pid_file()) : "";
    // No launcher has run when the text is empty, and std::stoi would throw on it, which in a
    // destructor ends the program.
    if (!pid.empty()) ::kill(std::stoi(pid), SIGKILL);
  }

  // A "#!" launcher that records its process id, then its arguments, one per
  // line, then sleeps (as itself, so the id stays its own).
  std::filesystem::path make_launcher(std::string_view name) {
    const auto bin = temp / "bin";
    std::filesystem::create_directories(bin);
    const auto path = bin / std::string(name);
    // The process id is written before the arguments, and the arguments are moved into place once
    // complete. Whoever sees args_file() can therefore read both files whole. The first line is
    // the count of arguments, and exec keeps the recorded id for the sleep.
    write_text(path, "#!/bin/sh\necho $$ > \"" + pid_file().string() + "\"\nprintf '%s\\n' \"$#\" \"$@\" > \"" +
                         args_file().string() + ".tmp\"\nmv \"" + args_file().string() + ".tmp\" \"" +
                         args_file().string() + "\"\nexec sleep 300\n");
    ::chmod(path.c_str(), 0755);
    // Returns the folder and not the launcher, because the tests use it as an entry of the search
    // path.
    return bin;
  }
  std::filesystem::path args_file() const { return temp / "launched.txt"; }
  std::filesystem::path pid_file() const { return temp / "launched.pid"; }
  // Whether the launcher still runs (a zombie has ended).
  bool launcher_running() const {
    // In /proc the state letter follows the program's name in parentheses, as in "123 (sleep) S".
    // A process that has ended but was not yet waited for shows Z there, and an empty text counts
    // as ended too.
    const std::string stat = read_text("/proc/" + std::to_string(std::stoi(read_text(pid_file()))) + "/stat");
    return !stat.empty() && stat.find(") Z") == std::string::npos;
  }
  // Polls every 25 ms up to the hang bound, so a launcher that never starts gives false instead of
  // a test without end.
  bool wait_for_args() const {
    const auto until = std::chrono::steady_clock::now() + testing_support::kHangBound;
    while (std::chrono::steady_clock::now() < until) {
      if (std::filesystem::exists(args_file())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }

  RecordingAppHandle app;
};

TEST_F(Open, TheEditorGetsTheFolderAndIsNotWaitedFor) {
  write_record();
  std::filesystem::create_directories(project_dir());
  const auto bin = make_launcher("code");
  // The search path has a relative entry, then an empty one between the two colons, then the real
  // folder: the search has to get past the first two to the launcher.
  auto opened = eng_open_in_editor(state, kTaskId, "vscode", "relative/bin::" + bin.string());
  ASSERT_TRUE(opened) << error_message(opened.error());
  ASSERT_TRUE(wait_for_args());
  // The launcher sleeps 300 seconds, so finding it alive after the call returned shows that the
  // call did not wait for it.
  EXPECT_TRUE(launcher_running()) << "the call waited for the editor to end";
  // The leading 1 is the argument count: the editor gets the project folder and nothing else.
  EXPECT_EQ(read_text(args_file()), "1\n" + project_dir().string() + "\n");
}

TEST_F(Open, EditorRefusals) {
  const auto bin = make_launcher("code");
  const std::string path = bin.string();
  struct Case {
    std::string name;
    std::function<void()> prepare;
    std::string editor;
    std::string search_path;
    std::string message;
  };
  // The first two rows have no record either, yet they report the editor: its name is checked
  // first and must match exactly, so "VSCode" is not "vscode".
  const std::vector<Case> cases = {
      {"VSCode, even without a folder", [] {}, "VSCode", path, "execution error: unknown editor"},
      {"the program name as editor", [] {}, "code", path, "execution error: unknown editor"},
      {"no record", [] {}, "vscode", path, "file not found: the project folder for this task"},
      {"a deleted folder", [this] { write_record(); }, "vscode", path,
       "file not found: the project folder for this task"},
      {"a folder the record moved",
       [this] {
         // This folder exists, but the record points outside the place where the task's folder
         // belongs. It is refused for where it lies, not for being absent.
         auto moved = fake::eng_local_state_json(kTask, (temp / "elsewhere" / "shop-api").string());
         write_text(state_file("json"), moved.dump());
         std::filesystem::create_directories(temp / "elsewhere" / "shop-api");
       },
       "vscode", path, "path escapes the workspace"},
      {"PATH unset",
       [this] {
         write_record();
         std::filesystem::create_directories(project_dir());
       },
       "vscode", "", "file not found: the `code` command (install the editor's command-line launcher)"},
      {"cursor not installed",
       [this] {
         write_record();
         std::filesystem::create_directories(project_dir());
       },
       "cursor", path,
       "file not found: the `cursor` command (install the editor's command-line launcher)"},
  };
  std::vector<std::string> started;
  // A recorder in place of the real starter: a refusal that came too late would leave a name in
  // the list instead of running a program.
  state.start_detached = [&started](const os::ProcessSpec& spec) -> Result<void> {
    started.push_back(spec.program.string());
    return {};
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(temp / "data" / "eng");
    std::filesystem::remove_all(temp / "docs");
    c.prepare();
    auto opened = eng_open_in_editor(state, kTask, c.editor, c.search_path);
    ASSERT_FALSE(opened);
    EXPECT_EQ(error_message(opened.error()), c.message);
    // The list is not cleared between cases, so it must stay empty over the whole table.
    EXPECT_EQ(started, std::vector<std::string>{}) << "nothing was started";
  }
}

TEST_F(Open, AnUnsetPathReadsEmpty) {
  // The two settings nest: the later one is undone first when the test ends.
  fake::ScopedEnv env("PATH", std::nullopt);
  EXPECT_EQ(read_path_env(), "");
  fake::ScopedEnv set("PATH", "/a:/b");
  EXPECT_EQ(read_path_env(), "/a:/b");
}

TEST_F(Open, TheProjectFolderOpensInTheFileManager) {
  struct Case {
    std::string name;
    std::function<void()> prepare;
    std::string message;  // empty: opened
  };
  // Without a record the message adds the hint to download the starter; with a record whose folder
  // is gone, or is a plain file, the hint is left out.
  const std::vector<Case> cases = {
      {"no record", [] {}, "file not found: the project folder for this task (download the starter first)"},
      {"a deleted folder", [this] { write_record(); }, "file not found: the project folder for this task"},
      {"a file in its place",
       [this] {
         write_record();
         write_text(project_dir(), "x");
       },
       "file not found: the project folder for this task"},
      {"the folder",
       [this] {
         write_record();
         std::filesystem::create_directories(project_dir());
       },
       ""},
      {"the opener fails",
       [this] {
         write_record();
         std::filesystem::create_directories(project_dir());
         app.fail_next_open("no file manager");
       },
       "io error: could not open the folder: no file manager"},
  };
  std::vector<std::string> started;
  state.start_detached = [&started](const os::ProcessSpec& spec) -> Result<void> {
    started.push_back(spec.program.string());
    return {};
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(temp / "data" / "eng");
    std::filesystem::remove_all(temp / "docs");
    // The handle keeps its list over the cases, so the count is taken before the call, and exactly
    // one more entry is expected after a success.
    const auto before = app.opened().size();
    c.prepare();
    auto opened = eng_open_workspace(state, app, kTaskId);
    if (c.message.empty()) {
      ASSERT_TRUE(opened) << error_message(opened.error());
      ASSERT_EQ(app.opened().size(), before + 1);
      EXPECT_EQ(app.opened().back(), project_dir().string());
    } else {
      ASSERT_FALSE(opened);
      EXPECT_EQ(error_message(opened.error()), c.message);
    }
  }
}

TEST_F(Open, WebPagesOfThePlatform) {
  const std::string base = server.base_url();
  struct Case {
    std::string name;
    std::function<Result<void>()> run;
    std::string url;
    std::string failure;
  };
  const std::vector<Case> cases = {
      {"task page", [this] { return eng_open_web_attempt(app, kTaskId); }, base + "/assess/" + std::string(kTask),
       "execution error: could not open Varnex on the web: no browser"},
      {"inbox", [this] { return open_inbox_web(app); }, base + "/app/desk/inbox",
       "execution error: Could not open Varnex web: no browser"},
      {"profile", [this] { return open_profile_web(app); }, base + "/app/candidate/profile",
       "execution error: Could not open Varnex web: no browser"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each page is opened twice, first with success to see the address, then with a failing opener
    // to see the error text.
    ASSERT_TRUE(c.run());
    EXPECT_EQ(app.opened().back(), c.url);
    app.fail_next_open("no browser");
    auto failed = c.run();
    ASSERT_FALSE(failed);
    EXPECT_EQ(error_message(failed.error()), c.failure);
  }
  // An id of the wrong form is refused with the task's own error, not with the text for a browser
  // that failed.
  auto bad = eng_open_web_attempt(app, "not-a-task");
  ASSERT_FALSE(bad);
  EXPECT_EQ(error_message(bad.error()), "file not found: engineering task");
}

}  // namespace
}  // namespace varnex::task::standard::testing
