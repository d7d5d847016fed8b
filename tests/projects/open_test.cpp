// Opening a project's folder, an editor through stub launchers on PATH, and
// platform pages; collect_read's refusals as the page sees them.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "collect/collect_read.hpp"
#include "projects/projects.hpp"
#include "projects_fixture.hpp"
#include "reports/reports.hpp"

namespace varnex::projects {
namespace {

using collect::collect_read;
using testing_support::read_text;
using testing_support::write_text;

// Checks what is handed to the outside when a project is opened. Editors are started as commands
// found on PATH, and their stubs write down the arguments, while folders and web pages go to a
// RecordingAppHandle that keeps what it was asked to open. The constructor leaves only {temp}/bin
// on PATH, so `code` and `cursor` can be found only after a test has called stub_launcher,
// whatever is installed on the computer. The last test reads files through collect_read with the
// same kind of link id.
class Opening : public testing_support::ProjectsFixture {
 protected:
  Opening() { use_stub_path(); }
};

TEST_F(Opening, EditorsGetTheCanonicalFolder) {
  stub_launcher("code");
  stub_launcher("cursor");
  auto dir = project("p");
  auto link = projects_connect(state, dir.string(), "project").value();
  const auto canonical = std::filesystem::canonical(dir).string();
  ASSERT_TRUE(projects_open_folder(state, app, link.id, "vscode"));
  // The stub prints one line for each argument, so a single line means the folder was the only
  // one. argv_of waits for the file because the launcher may still be running when the call
  // returns.
  EXPECT_EQ(argv_of("code"), canonical + "\n");
  ASSERT_TRUE(projects_open_folder(state, app, link.id, "cursor"));
  EXPECT_EQ(argv_of("cursor"), canonical + "\n");
  ASSERT_TRUE(projects_open_folder(state, app, link.id, "folder"));
  // There is one entry only, because the two editor calls started commands and did not go through
  // the app handle.
  EXPECT_EQ(app.opened(), std::vector<std::string>{canonical});
  app.fail_next_open("no file manager");
  EXPECT_EQ(projects_open_folder(state, app, link.id, "folder").error(),
            AppError::execution("could not open the folder: no file manager"));
}

// The folder is checked before the editor name, and the editor name before the command is looked
// up. Each step below breaks one more thing to show which refusal wins.
TEST_F(Opening, RefusalsComeInTheirOrder) {
  auto dir = project("p");
  auto link = projects_connect(state, dir.string(), "project").value();
  // Names must match exactly. Even "code" is unknown, since it is the command that "vscode" starts
  // and not a name of its own.
  for (std::string with : {"VSCode", "folder ", "", "code"}) {
    EXPECT_EQ(projects_open_folder(state, app, link.id, with).error(), AppError::execution("unknown editor")) << with;
  }
  EXPECT_EQ(projects_open_folder(state, app, link.id, "vscode").error(),
            AppError::not_found("the `code` command (install the editor's command-line launcher)"));
  EXPECT_EQ(projects_open_folder(state, app, link.id, "cursor").error(),
            AppError::not_found("the `cursor` command (install the editor's command-line launcher)"));
  std::filesystem::remove_all(dir);
  // The folder was real when it was connected, so this shows that it is checked again on each
  // opening.
  std::filesystem::create_directory_symlink(project("elsewhere"), dir);
  // "nonsense" would be refused as an editor too, but the answer is about the folder, which is
  // checked first.
  EXPECT_EQ(projects_open_folder(state, app, link.id, "nonsense").error(),
            AppError::not_found(
                "the project folder (The folder is a symbolic link or junction. Choose the real folder instead.)"));
  // Removes only the link and leaves its target, so the path now leads to nothing.
  std::filesystem::remove(dir);
  EXPECT_EQ(projects_open_folder(state, app, link.id, "nonsense").error(),
            AppError::not_found("the project folder (" + link.folder + " does not exist.)"));
  EXPECT_EQ(projects_open_folder(state, app, "abc", "folder").error(), AppError::not_found("connected project"));
}

TEST_F(Opening, WebPages) {
  struct Case {
    std::string base;
    std::string target;
    std::optional<std::string> project_id;
    std::optional<std::string> opened;
    // Just one of `opened` and `error` is set in each case, and the loop chooses its checks by it.
    std::optional<AppError> error;
  };
  const std::string id = "0B5E1C1E-3A55-4D1A-9C2B-6F3F7F1E2A10";
  // Slashes at the end of the base address are dropped. The id counts only for "project", where it
  // is trimmed and lower-cased; "profile" ignores "not an id". Targets are exact names, so
  // "work_record" opens the work-record page while "work-record" itself is refused.
  const Case cases[] = {
      {"http://h", "share", std::nullopt, "http://h/app/candidate/work-record#share", {}},
      {"http://h//", "profile", "not an id", "http://h/app/candidate/profile", {}},
      {"http://h/", "settings", {}, "http://h/app/candidate/settings", {}},
      {"http://h", "applications", {}, "http://h/app/candidate/applications", {}},
      {"http://h", "analytics", {}, "http://h/app/candidate/analytics", {}},
      {"http://h", "work_record", {}, "http://h/app/candidate/work-record", {}},
      {"http://h", "connections", {}, "http://h/app/candidate/connections", {}},
      {"http://h", "project", " " + id + " ", "http://h/app/candidate/projects/0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a10", {}},
      {"http://h", "project", std::nullopt, {}, AppError::not_found("project")},
      {"http://h", "project", "abc", {}, AppError::not_found("project")},
      {"http://h", "Profile", {}, {}, AppError::execution("unknown website page")},
      {"http://h", "work-record", {}, {}, AppError::execution("unknown website page")},
      {"http://h", "share ", {}, {}, AppError::execution("unknown website page")},
  };
  for (const auto& c : cases) {
    ::setenv("VARNEX_PLATFORM_URL", c.base.c_str(), 1);
    // A new handle for each case keeps pages opened by earlier cases out of the comparison.
    RecordingAppHandle handle;
    auto done = projects_open_web(handle, c.target, c.project_id);
    if (c.error) {
      EXPECT_EQ(done.error(), *c.error) << c.target;
      EXPECT_TRUE(handle.opened().empty());
    } else {
      EXPECT_TRUE(done) << c.target;
      EXPECT_EQ(handle.opened(), std::vector<std::string>{*c.opened}) << c.target;
    }
  }
  app.fail_next_open("no browser");
  EXPECT_EQ(projects_open_web(app, "profile", {}).error(),
            AppError::execution("could not open Varnex on the web: no browser"));
}

TEST_F(Opening, CollectReadAnswersBytesOrTheRefusalsKind) {
  auto dir = project("p");
  auto link = projects_connect(state, dir.string(), "project").value();
  // The length is given because the text starts with a zero byte, which would otherwise end it at
  // once.
  write_text(dir / "a.bin", std::string("\0\xff\n", 3));
  write_text(temp / "outside" / "s.txt", "s");
  // The target is a readable file of the same project, so the refusal is for the link alone. The
  // folder link below leads out of the project and is answered as a path escape instead.
  std::filesystem::create_symlink(dir / "a.bin", dir / "link");
  std::filesystem::create_directory_symlink(temp / "outside", dir / "out");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::filesystem::create_directories(dir / "src" / "lib");
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{.sun_family = AF_UNIX, .sun_path = {}};
  const std::string sock_path = (dir / "sock").string();
  // The path must leave room for its closing zero, which the zeroed array already holds after the
  // copied characters.
  ASSERT_LT(sock_path.size(), sizeof(address.sun_path));
  sock_path.copy(address.sun_path, sock_path.size());
  // Binding is what creates the socket file, and the file stays after the descriptor is closed.
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  ::close(sock);
  EXPECT_EQ(collect_read(state, link.id, "a.bin").value(), RawBytes{std::string("\0\xff\n", 3)});
  // Each refusal names the path and what is there instead of a file.
  const std::vector<std::pair<std::string, AppError>> refused = {
      {"link", AppError::integrity("link not followed: link is a symbolic link")},
      {"out/s.txt", AppError::path_escape()},
      {"fifo", AppError::io("not a regular file: fifo is a FIFO")},
      {"src/lib", AppError::io("not a regular file: src/lib is a folder")},
      {"sock", AppError::io("not a regular file: sock is a socket")},
      {"a/../a.bin", AppError::io("not a safe relative path")},
  };
  // The path "a/../a.bin" would end at a real file, but it is refused for its ".." before that
  // counts.
  for (const auto& [path, error] : refused) {
    EXPECT_EQ(collect_read(state, link.id, path).error(), error) << path;
  }
  EXPECT_EQ(collect_read(state, "abc", "a.bin").error(), AppError::not_found("connected project"));
  sign_in_as("u1");
  auto theirs = projects_connect(state, project("q").string(), "theirs").value();
  sign_in_as("u2");
  // A link of another account gets the same answer as an id that does not exist, so the answer
  // does not reveal it.
  EXPECT_EQ(collect_read(state, theirs.id, "a.bin").error(), AppError::not_found("connected project"));
}

}  // namespace
}  // namespace varnex::projects
