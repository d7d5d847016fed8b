// Every command of connected projects and report folders driven through the
// varnex-invoke program, as a scripted end-to-end check would: each answers
// its plain JSON value (or raw bytes), never JSON text inside a string.
#include <fcntl.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "os/process/process.hpp"
#include "projects_fixture.hpp"
#include "support/invoke_runner.hpp"

namespace varnex {
namespace {

using nlohmann::json;
using testing_support::read_text;
using testing_support::write_text;

// Encodes with OpenSSL what collect_read is expected to return, so the test compares against an
// encoder other than the program's own output.
std::string base64(const std::string& raw) {
  // Four characters for each started group of three bytes, plus one for the NUL that
  // EVP_EncodeBlock writes. The 13 bytes of main.rs give 4 * 5 + 1 = 21.
  std::string out(4 * ((raw.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(raw.data()),
                          static_cast<int>(raw.size()));
  // The returned length leaves out the NUL, so this cuts the string back to the encoded text, 20
  // characters for main.rs.
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Builds a small project under a temporary home and runs scripts against it. Successive runs in
// one test share the same data folder, so a link or report folder stored by one run is there for
// the next.
class InvokeScript : public ::testing::Test {
 protected:
  InvokeScript() {
    std::filesystem::create_directories(temp / "home" / "proj" / "src");
    std::filesystem::create_directories(temp / "bin");
    // Replies are compared with this path as text, so links in the temporary path are resolved
    // first. canonical needs an existing path, hence the folders are created above.
    dir = std::filesystem::canonical(temp / "home" / "proj");
    write_text(dir / "src" / "main.rs", "fn main() {}\n");
    // 1,048,577 is 1024 * 1024 + 1, one byte past the limit that collect_read enforces.
    write_text(dir / "big.bin", std::string(1'048'577, 'b'));
    // The link leads to a file inside the project, so its refusal below can only come from it
    // being a link, not from where it leads.
    std::filesystem::create_symlink(dir / "src" / "main.rs", dir / "link.rs");
    // A script named code that writes its arguments, one per line, to code.argv. It must be
    // executable to be found through PATH, and then opening vscode starts no real editor.
    write_text(temp / "bin" / "code", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + (temp / "code.argv").string() + "\"\n");
    ::chmod((temp / "bin" / "code").c_str(), 0755);
  }

  // Runs the script; the replies keyed by their line number.
  std::map<int, json> run(const std::vector<std::string>& lines, std::vector<json>* others = nullptr) {
    // One entry becomes one line, so the first entry is reply 1. An entry holding a line break
    // would shift the numbers of all that follow.
    std::string script;
    for (const auto& l : lines) script += l + "\n";
    auto input = temp / "script.jsonl";
    std::ofstream(input) << script;
    // The temporary bin comes first in PATH so that its code script wins over an installed one.
    // HOME and XDG_DATA_HOME keep the run away from the user's own data.
    auto output = testing_support::run_varnex_invoke(
        input, os::Environment{{"PATH", (temp / "bin").string() + ":/usr/bin:/bin"},
                               {"HOME", (temp / "home").string()},
                               {"XDG_DATA_HOME", (temp / "data").string()},
                               {"VARNEX_PLATFORM_URL", "http://127.0.0.1:9"}});
    // Appends rather than replaces, so a caller can pass one vector to several runs and see their
    // output in run order.
    if (others != nullptr) others->insert(others->end(), output.others.begin(), output.others.end());
    return output.replies;
  }

  // Builds one script line. dump() without an indent stays on a single line and escapes line
  // breaks inside strings, which the line numbering of run() relies on.
  static std::string call(std::string_view cmd, json args = json::object()) {
    return json{{"cmd", cmd}, {"args", std::move(args)}}.dump();
  }

  testing_support::TempDir temp;
  std::filesystem::path dir;
};

// Three runs in sequence: the first yields the link id, the second uses it and chooses the report
// folder, the third reads what the second stored and then removes it.
TEST_F(InvokeScript, EveryCommandAnswersItsPlainValue) {
  const std::string report = "0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a10";
  auto first = run({
      call("projects_links"),
      call("projects_pick_folder"),
      json(dir.string()).dump(),
      call("projects_connect", {{"folder", dir.string()}, {"name", "My Project"}}),
      call("projects_connect", {{"folder", "/"}, {"name", "root"}}),
  });
  // An empty store answers an empty array, not null.
  EXPECT_EQ(first[1]["ok"], json::array());
  EXPECT_EQ(first[2]["ok"], dir.string());
  ASSERT_TRUE(first[4]["ok"].is_object()) << first[4].dump();
  EXPECT_EQ(first[4]["ok"]["name"], "My Project");
  EXPECT_EQ(first[4]["ok"]["folderExists"], true);
  // The project folder holds no git repository, so there is no origin to show.
  EXPECT_EQ(first[4]["ok"]["remote"], nullptr);
  EXPECT_EQ(first[5]["err"]["code"], "execution_error");
  EXPECT_EQ(first[5]["err"]["message"], "execution error: choose a project folder, not a whole drive");
  // The id is made during the connect, so the next script can be built only after this reply has
  // been read.
  const std::string id = first[4]["ok"]["id"];

  std::vector<json> others;
  auto second = run(
      {
          call("projects_links"),                                                                  // 1
          call("projects_rename", {{"linkId", id}, {"name", "Renamed"}}),                          // 2
          call("projects_set_exclusions", {{"linkId", id}, {"exclusions", {"b", "a", "../x"}}}),   // 3
          call("projects_save_check", {{"linkId", id}, {"check", {{"at", "t"}, {"digest", "d"}, {"added", 1}, {"changed", 2}, {"removed", 3}}}}),  // 4
          call("projects_save_check", {{"linkId", id}, {"check", {{"at", "t"}}}}),                 // 5
          call("projects_clear_pending", {{"linkId", id}}),                                        // 6
          call("projects_baseline", {{"linkId", id}}),                                             // 7
          call("projects_open_folder", {{"linkId", id}, {"with", "folder"}}),                      // 8
          call("projects_open_folder", {{"linkId", id}, {"with", "vscode"}}),                      // 9
          call("projects_open_web", {{"target", "profile"}}),                                      // 10
          call("collect_read", {{"linkId", id}, {"path", "src/main.rs"}}),                         // 11
          call("collect_read", {{"linkId", id}, {"path", "link.rs"}}),                             // 12
          call("collect_read", {{"linkId", id}, {"path", "../x"}}),                                // 13
          call("collect_read", {{"linkId", id}, {"path", "big.bin"}}),                             // 14
          call("collect_read", {{"linkId", "abc"}, {"path", "a"}}),                                // 15
          call("report_pick_folder", {{"projectId", report}}),                                     // 16
          json(dir.string()).dump(),                                                               // 17
      },
      &others);
  // Asynchronous calls answer in any order: what depends on them runs next.
  auto third = run(
      {
          call("report_local_folder", {{"projectId", report}}),                                    // 1
          call("report_check_local", {{"projectId", report}, {"path", "src/main.rs"}, {"startLine", 1}, {"endLine", 1},
                                      {"citedSha256", "x"}, {"fileBlobSha", nullptr}}),            // 2
          call("report_open_in_editor", {{"projectId", report}, {"editor", "vscode"}, {"path", "src/main.rs"}, {"line", 0}}),  // 3
          call("report_open_web", {{"target", "project"}, {"id", report}}),                        // 4
          call("report_forget_folder", {{"projectId", report}}),                                   // 5
          call("projects_unlink", {{"linkId", id}}),                                               // 6
          call("projects_links"),                                                                  // 7
          call("report_local_folder", {{"projectId", "nope"}}),                                    // 8
      },
      &others);
  ASSERT_TRUE(second[1]["ok"].is_array());
  // One link, because the connect of "/" was refused and stored nothing.
  EXPECT_EQ(second[1]["ok"].size(), 1u);
  EXPECT_EQ(second[2]["ok"]["name"], "Renamed");
  // Sent as b, a, ../x: the list comes back sorted, and the entry that climbs out of the folder is
  // dropped without an error.
  EXPECT_EQ(second[3]["ok"]["exclusions"], json({"a", "b"}));
  EXPECT_EQ(second[4]["ok"], nullptr);
  // A check with only "at" does not fit the argument's type. This err is a plain string, not an
  // object with code and message, and position 0 means the text starts with the phrase.
  EXPECT_EQ(second[5]["err"].get<std::string>().find("invalid args `check` for command `projects_save_check`"), 0u)
      << second[5].dump();
  EXPECT_EQ(second[6]["ok"], nullptr);
  EXPECT_EQ(second[7]["ok"], nullptr);
  EXPECT_EQ(second[8]["ok"], nullptr);
  EXPECT_EQ(second[9]["ok"], nullptr);
  EXPECT_EQ(second[10]["ok"], nullptr);
  // File contents arrive under "bytes" as base64, not under "ok".
  EXPECT_EQ(second[11]["bytes"], base64("fn main() {}\n"));
  EXPECT_EQ(second[12]["err"]["code"], "integrity_error");
  EXPECT_EQ(second[12]["err"]["message"],
            "assignment integrity check failed: link not followed: link.rs is a symbolic link");
  // Refused for the form of the path: no file x exists beside the project, yet the answer is not
  // that it is missing.
  EXPECT_EQ(second[13]["err"]["message"], "io error: not a safe relative path");
  EXPECT_EQ(second[14]["err"]["message"], "io error: larger than 1 MB");
  // The link is looked up before the path matters, so the message names the project and not the
  // file "a".
  EXPECT_EQ(second[15]["err"]["message"], "file not found: connected project");
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(second[16]["ok"], (json{{"folder", dir.string()}, {"source", "chosen"}, {"exists", true}}));
  // The same answer from a later run shows that the chosen folder was stored on disk.
  EXPECT_EQ(third[1]["ok"], second[16]["ok"]);
  // The cited hash "x" can equal no SHA-256 in hex, so the local line counts as differing from the
  // cited one.
  EXPECT_EQ(third[2]["ok"]["state"], "older_snapshot");
  // fileBlobSha was sent as null, so there is nothing to compare the whole file with and the
  // answer is null rather than false.
  EXPECT_EQ(third[2]["ok"]["fileMatchesSnapshot"], nullptr);
  // A SHA-256 is 32 bytes, 64 characters in hex.
  EXPECT_EQ(third[2]["ok"]["localLinesSha256"].get<std::string>().size(), 64u);
  EXPECT_EQ(third[3]["ok"], nullptr);
  EXPECT_EQ(third[4]["ok"], nullptr);
  EXPECT_EQ(third[5]["ok"], nullptr);
  EXPECT_EQ(third[6]["ok"], nullptr);
  // The list is empty once the unlink before it has taken away the one link.
  EXPECT_EQ(third[7]["ok"], json::array());
  EXPECT_EQ(third[8]["err"]["message"], "file not found: that report");

  std::vector<json> opened;
  for (const auto& o : others) {
    if (o.contains("open")) opened.push_back(o["open"]);
  }
  // The folder and the profile page come from the second run, the report's page from the third.
  // The two vscode calls add no entry here, since they go through the code script.
  EXPECT_EQ(opened, (std::vector<json>{dir.string(), "http://127.0.0.1:9/app/candidate/profile",
                                       "http://127.0.0.1:9/app/candidate/projects/" + report}));
  // Forgetting the last report folder leaves an empty object in the file; the file itself stays.
  EXPECT_EQ(read_text(temp / "data" / "ai.varnex.desktop" / "reports" / "report_folders.json"), "{}");
}

// The scan and the git state of a connected project answer from its folder:
// the lookup comes first, and an unknown link never starts a walk.
TEST_F(InvokeScript, CollectCommandsReadTheConnectedFolder) {
  // The ignore rule and the ignored file are in place before the scan, so build/out.o exists and
  // can be absent from the listing only because it was filtered out.
  write_text(dir / ".gitignore", "build/\n");
  std::filesystem::create_directories(dir / "build");
  write_text(dir / "build" / "out.o", "x");
  auto first = run({call("projects_connect", {{"folder", dir.string()}, {"name", "My Project"}})});
  ASSERT_TRUE(first[1]["ok"].is_object()) << first[1].dump();
  const std::string id = first[1]["ok"]["id"];

  // Replies 1 and 2 use the connected link, 3 and 4 the same commands with an id that matches
  // none.
  auto replies = run({
      call("collect_list", {{"linkId", id}}),
      call("collect_git", {{"linkId", id}, {"selected", {"src/main.rs"}}, {"attributePaths", json::array()}}),
      call("collect_list", {{"linkId", "abc"}}),
      call("collect_git", {{"linkId", "abc"}, {"selected", json::array()}, {"attributePaths", json::array()}}),
  });
  // Indexing a missing reply yields null instead of failing, so the is_object check must come
  // before the listing is used.
  const json& listing = replies[1]["ok"];
  ASSERT_TRUE(listing.is_object()) << replies[1].dump();
  for (const char* key : {"rootName", "files", "skipped", "attributePaths"}) EXPECT_TRUE(listing.contains(key)) << key;
  std::vector<std::string> paths;
  for (const auto& file : listing["files"]) paths.push_back(file["path"]);
  EXPECT_NE(std::find(paths.begin(), paths.end(), "src/main.rs"), paths.end()) << listing.dump();
  EXPECT_EQ(std::find(paths.begin(), paths.end(), "build/out.o"), paths.end()) << listing.dump();
  // The folder has a .gitignore but no repository, which is an ordinary answer and not an error.
  EXPECT_EQ(replies[2]["ok"], json({{"status", "none"}})) << replies[2].dump();
  for (int n : {3, 4}) {
    EXPECT_EQ(replies[n]["err"]["code"], "not_found") << replies[n].dump();
  }
}

// A varnex-invoke program fed through a pipe, started before anything is
// asked of it.
class InvokeChild {
 public:
  // Starts the program with its standard input and output on two pipes and exactly the given
  // environment; nothing is inherited from the test's own.
  InvokeChild(const std::vector<std::string>& environment) {
    int in[2], out[2];
    // Close-on-exec matters with several children: a later one would otherwise inherit the write
    // end of an earlier one's input, and that program would never see its input end. dup2 clears
    // the flag on descriptors 0 and 1.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    // The pointers lead into the caller's strings, which outlive the exec. The array is filled
    // before the fork so the child need not allocate, and execve needs the closing null.
    std::vector<char*> env;
    for (const auto& e : environment) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    const char* program = VARNEX_BINARY_DIR "/varnex-invoke";
    // In the child fork returns 0. If the exec fails, _exit ends it with 127 without running the
    // test process's exit handlers.
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      char* argv[] = {const_cast<char*>(program), nullptr};
      ::execve(program, argv, env.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    // The parent keeps one end of each pipe. With its copy of the output's write end closed,
    // reading reports the end once the program exits.
    in_ = in[1];
    out_ = out[0];
  }
  // Also covers a test that stops early: a program not yet collected by rest() is killed and
  // waited for, so none is left behind.
  ~InvokeChild() {
    close_input();
    if (out_ >= 0) ::close(out_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // A copy would close the same descriptors and kill the same process a second time.
  InvokeChild(const InvokeChild&) = delete;
  InvokeChild& operator=(const InvokeChild&) = delete;

  void send(const std::string& lines) { ASSERT_EQ(::write(in_, lines.data(), lines.size()), ssize_t(lines.size())); }
  // The next line it prints.
  std::string line() {
    // Reads byte by byte so that nothing after the line break is taken and lost to the next call.
    // The end of output and an empty line both give an empty string.
    std::string text;
    char c;
    while (::read(out_, &c, 1) == 1 && c != '\n') text.push_back(c);
    return text;
  }
  // Ends the program's input. Setting -1 makes a second call harmless, as when the destructor
  // follows a test that already closed it.
  void close_input() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }
  // Every line it prints until it ends, and its exit status.
  std::vector<std::string> rest(int& status) {
    std::vector<std::string> lines;
    // Output is drained before waiting, since a program blocked on a full pipe would never exit.
    // Call close_input() first, or a program still waiting for input keeps this loop waiting too.
    for (std::string text = line(); !text.empty(); text = line()) lines.push_back(std::move(text));
    ::waitpid(pid_, &status, 0);
    // The process has been collected and its number may be reused, so the destructor must not
    // signal it.
    pid_ = -1;
    return lines;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
};

// The window and varnex-invoke on one data folder change the one link store:
// six programs, each started and answering before any of them connects, then
// each connecting 15 folders of its own at once, keep all 90 links.
TEST_F(InvokeScript, ProgramsConnectingAtOnceKeepEveryLink) {
  constexpr int kPrograms = 6;
  constexpr int kFolders = 15;
  const std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "HOME=" + (temp / "home").string(),
                                                "XDG_DATA_HOME=" + (temp / "data").string(),
                                                "VARNEX_PLATFORM_URL=http://127.0.0.1:9"};
  std::set<std::string> folders;
  std::vector<std::string> scripts(kPrograms);
  for (int p = 0; p < kPrograms; ++p) {
    for (int f = 0; f < kFolders; ++f) {
      const auto folder = temp / "home" / "many" / fmt::format("p{}-f{}", p, f);
      std::filesystem::create_directories(folder);
      // The folder is sent as it is, but the store is expected to hold its canonical path, so that
      // form goes into the set.
      folders.insert(std::filesystem::canonical(folder).string());
      scripts[p] += call("projects_connect", {{"folder", folder.string()}, {"name", fmt::format("project {} {}", p, f)}}) + "\n";
    }
  }
  // InvokeChild can be neither copied nor moved, so the vector holds pointers.
  std::vector<std::unique_ptr<InvokeChild>> programs;
  for (int p = 0; p < kPrograms; ++p) programs.push_back(std::make_unique<InvokeChild>(environment));
  // Each has read its data folder's store once before any change begins.
  for (auto& program : programs) {
    // Waiting for this answer proves that the program runs and has seen an empty store. One that
    // later saved from that first read would wipe out the links of the others.
    program->send(call("projects_links") + "\n");
    auto first = json::parse(program->line(), nullptr, false);
    ASSERT_EQ(first["ok"], json::array()) << first.dump();
  }
  // The scripts were built beforehand and go out back to back, so the programs' changes overlap as
  // much as possible.
  for (int p = 0; p < kPrograms; ++p) programs[p]->send(scripts[p]);
  for (auto& program : programs) program->close_input();
  for (auto& program : programs) {
    int status = 0;
    for (const auto& text : program->rest(status)) {
      auto reply = json::parse(text, nullptr, false);
      // Lines without "n" are not replies to a command and are skipped, as is text that does not
      // parse.
      if (reply.contains("n")) {
        EXPECT_TRUE(reply.contains("ok")) << text;
      }
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto store = json::parse(read_text(temp / "data" / "ai.varnex.desktop" / "projects" / "links.json"));
  std::set<std::string> kept;
  for (const auto& link : store["links"]) kept.insert(link["folder"].get<std::string>());
  // The count catches a folder stored twice, which the set below would hide: 91 entries with one
  // repeated still make a set of 90.
  EXPECT_EQ(store["links"].size(), folders.size());
  EXPECT_EQ(kept, folders);
}

}  // namespace
}  // namespace varnex
