// A folder of the workspace the candidate may not read or write is named in
// the answer, below the workspace, as the engineering task's editor names
// one below its project folder.
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../session/fixture.hpp"
#include "support/unprivileged.hpp"
#include "test_runs/test_runs.hpp"
#include "workspace/workspace_files.hpp"

namespace varnex::workspace {
namespace {

namespace fs = std::filesystem;
using testing_support::put;
using testing_support::SessionFixture;

// Folds both outcomes into one string, so a command that wrongly succeeds shows up in the
// comparison as "ok" next to the expected error text.
template <typename T>
std::string answer_text(const Result<T>& answer) {
  return answer ? std::string("ok") : error_message(answer.error());
}

TEST(UnreadableFolders, TheWorkspaceCommandsNameTheFolder) {
  SessionFixture fx;
  fx.activate();
  const fs::path ws = fx.workspace();
  // These files are planted on disk without going through write_file, so they have no recorded
  // revision. That is why the rows below can send revision 0 and get past the revision check to
  // the folder's own error.
  put(ws / "src" / "locked" / "a.txt", "a");
  put(ws / "src" / "readonly" / "b.txt", "b");
  put(ws / "top.txt", "t");
  testing_support::readable_for_everyone(ws);
  // The tree has to change hands before the rows run: chmod works only for a folder's owner or
  // root, and each row's plant step runs without privileges.
  testing_support::hand_to_unprivileged(ws);
  const std::string unreadable = "io error: src/locked could not be read: Permission denied (os error 13)";
  struct Case {
    const char* what;
    std::function<void()> plant;  // as the candidate, before the command
    std::function<std::string()> run;
    std::string expected;
  };
  // Mode 0 removes the search bit as well as the read bit, so opening a.txt by its full name fails
  // just as listing the folder does. Both fail with EACCES, which is error 13 on Linux.
  const auto locked = [&] { ::chmod((ws / "src" / "locked").c_str(), 0); };
  // Mode 0555 keeps read and search but drops write, so a new name cannot be created in that
  // folder. In the last row the workspace itself stays writable, so the refusal can only come from
  // the state folder.
  const std::vector<Case> cases = {
      {"list_files", locked, [&] { return answer_text(list_files(fx.core)); }, unreadable},
      {"read_file", locked, [&] { return answer_text(read_file(fx.core, "src/locked/a.txt")); }, unreadable},
      {"write_file", locked, [&] { return answer_text(write_file(fx.core, WriteRequest{"src/locked/a.txt", "x", 0})); },
       unreadable},
      {"workspace_fingerprint", locked, [&] { return answer_text(test_runs::workspace_fingerprint(fx.core.state)); },
       unreadable},
      {"write_file into a read-only folder", [&] { ::chmod((ws / "src" / "readonly").c_str(), 0555); },
       [&] { return answer_text(write_file(fx.core, WriteRequest{"src/readonly/new.txt", "x", 0})); },
       "io error: src/readonly could not be written: Permission denied (os error 13)"},
      {"write_file into a read-only workspace", [&] { ::chmod(ws.c_str(), 0555); },
       [&] { return answer_text(write_file(fx.core, WriteRequest{"new.txt", "x", 0})); },
       "io error: the workspace folder could not be written: Permission denied (os error 13)"},
      {"write_file with a read-only state folder", [&] { ::chmod((ws / ".varnex").c_str(), 0555); },
       [&] { return answer_text(write_file(fx.core, WriteRequest{"top.txt", "x", 0})); },
       "io error: the workspace's .varnex folder could not be written: Permission denied (os error 13)"},
  };
  for (const auto& c : cases) {
    // The mode change and the command share one unprivileged call because root ignores permission
    // bits: run as root, the commands would pass through the locked folder.
    const std::string got = testing_support::run_unprivileged([&] {
      c.plant();
      return c.run();
    });
    EXPECT_EQ(got, c.expected) << c.what;
    // Open again for the next row (the child changed only modes).
    for (const fs::path& folder : {ws, ws / ".varnex", ws / "src" / "locked", ws / "src" / "readonly"}) {
      ::chmod(folder.c_str(), 0755);
    }
  }
}

}  // namespace
}  // namespace varnex::workspace
