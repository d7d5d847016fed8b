// The activity log as the page writes to it through sim_files_record: the
// event's checks with their exact texts, the lines' form, the size cap and
// appends that race.
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <set>
#include <thread>

#include "editor_fixture.hpp"
#include "support/outside_folder.hpp"
#include "task/folders/task_project.hpp"

namespace varnex::task::editor {
namespace {

using nlohmann::json;
using testing::EditorWorld;
using testing::kTask;
using testing::kTaskId;
using testing::read_text;

// Appends whole pieces, so `times` counts characters and not bytes when the piece is a single
// character of several bytes.
std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

json terminal(std::string command, std::string outcome) {
  return {{"kind", "terminal_command"}, {"command", std::move(command)}, {"outcome", std::move(outcome)}};
}

// Each event goes through the command row as the page sends it. An accepted one must leave exactly
// one line in a fresh log; a refused one must give its exact message and leave no log at all.
TEST_F(EditorWorld, RecordChecksEachEventAndLogsItsLine) {
  struct Case {
    const char* what;
    json event;
    // Empty also selects which half of the checks below applies to the case.
    std::string error;  // the reply's message; none: logged
    std::string line;   // the logged line without its "at"
  };
  // Every character here takes two bytes in UTF-8, so the text is 500 characters but 1000 bytes.
  // It being accepted, and one more "x" refused, shows that the limit counts characters.
  const std::string five_hundred = repeated("é", 250) + repeated("ж", 250);
  // Control characters share the text of the length check. The command is checked before the
  // outcome, so a command too long with the outcome "maybe" reports the command. The logged line
  // is built from known members: an extra "token" is dropped, and an external change is logged
  // under the kind "file_change".
  const Case cases[] = {
      {"500 characters outside ASCII", terminal(five_hundred, "ran"), "",
       R"("command":")" + five_hundred + R"(","kind":"terminal_command","outcome":"ran","source":"builtin"})"},
      {"501 characters", terminal(five_hundred + "x", "ran"), "execution error: the command is too long", ""},
      {"a tab", terminal("ls\t-l", "ran"), "execution error: the command is too long", ""},
      {"a line feed", terminal("ls\n", "ran"), "execution error: the command is too long", ""},
      {"a C1 control", terminal("ls\u0085", "ran"), "execution error: the command is too long", ""},
      {"too long with a bad outcome", terminal(five_hundred + "x", "maybe"),
       "execution error: the command is too long", ""},
      {"a bad outcome", terminal("ls", "Ran"), "execution error: not a valid command outcome", ""},
      {"an empty command", terminal("", "ran"), "",
       R"("command":"","kind":"terminal_command","outcome":"ran","source":"builtin"})"},
      {"an external change", {{"kind", "external_change"}, {"path", "src/a.py"}, {"change", "deleted"}}, "",
       R"("change":"deleted","kind":"file_change","path":"src/a.py","source":"external"})"},
      {"a change word outside the three", {{"kind", "external_change"}, {"path", "a"}, {"change", "renamed"}},
       "execution error: not a valid file change", ""},
      {"an empty path", {{"kind", "external_change"}, {"path", ""}, {"change", "added"}},
       "execution error: not a valid file change", ""},
      {"a rooted path", {{"kind", "external_change"}, {"path", "/a"}, {"change", "added"}},
       "execution error: not a valid file change", ""},
      {"a backslash", {{"kind", "external_change"}, {"path", "a\\b"}, {"change", "added"}},
       "execution error: not a valid file change", ""},
      {"a resolved conflict", {{"kind", "conflict_resolved"}, {"path", "a.txt"}, {"choice", "load_disk"}}, "",
       R"("choice":"load_disk","kind":"conflict_resolved","path":"a.txt","source":"builtin"})"},
      {"a choice in another case", {{"kind", "conflict_resolved"}, {"path", "a.txt"}, {"choice", "Keep_mine"}},
       "execution error: not a valid conflict choice", ""},
      {"a choice with a parent path", {{"kind", "conflict_resolved"}, {"path", "a/../b"}, {"choice", "keep_mine"}},
       "execution error: not a valid conflict choice", ""},
      {"an extra member", {{"kind", "terminal_command"}, {"command", "ls"}, {"outcome", "ran"}, {"token", "t"}}, "",
       R"("command":"ls","kind":"terminal_command","outcome":"ran","source":"builtin"})"},
      {"the array form", json::array({"external_change", "a.txt", "modified"}), "",
       R"("change":"modified","kind":"file_change","path":"a.txt","source":"external"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts every case without a log, so that the single line found belongs to this event and a
    // refused event can be shown to create nothing.
    std::filesystem::remove(log_file());
    const auto reply = call("sim_files_record", {{"attemptId", kTaskId}, {"event", c.event}});
    if (c.error.empty()) {
      EXPECT_EQ(reply.kind, ReplyKind::Json);
      EXPECT_EQ(reply.body, "null");
      const std::string text = read_text(log_file());
      // One line feed in the whole text, and it is the last character: the event is one complete
      // line.
      ASSERT_TRUE(text.ends_with("\n") && std::count(text.begin(), text.end(), '\n') == 1) << text;
      // The first quote followed by a comma closes the time, which changes from run to run. From
      // {"at":"T","choice":... the part two characters further on starts at "choice", which is
      // what the case lists.
      const auto comma = text.find("\",");
      ASSERT_TRUE(text.starts_with("{\"at\":\"") && comma != std::string::npos) << text;
      EXPECT_EQ(text.substr(comma + 2), c.line + "\n");
    } else {
      EXPECT_EQ(reply.kind, ReplyKind::Failure);
      EXPECT_EQ(json::parse(reply.body)["message"], c.error) << reply.body;
      EXPECT_FALSE(std::filesystem::exists(log_file()));
    }
  }
}

// These events fail while the arguments are being read, before the checks of the test above, so
// the message names the command instead of giving an execution error.
TEST_F(EditorWorld, RecordRefusesEventsThatDoNotRead) {
  struct Case {
    const char* what;
    json args;
  };
  const Case cases[] = {
      {"no event", {{"attemptId", kTaskId}}},
      {"an unknown kind", {{"attemptId", kTaskId}, {"event", {{"kind", "file_saved"}, {"path", "a"}}}}},
      {"a missing member", {{"attemptId", kTaskId}, {"event", {{"kind", "terminal_command"}, {"command", "ls"}}}}},
      {"a number for a text", {{"attemptId", kTaskId}, {"event", {{"kind", "terminal_command"}, {"command", 1}, {"outcome", "ran"}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto reply = call("sim_files_record", c.args);
    EXPECT_EQ(reply.kind, ReplyKind::Failure);
    EXPECT_NE(reply.body.find("for command `sim_files_record`"), std::string::npos) << reply.body;
  }
  const auto unknown = call("sim_files_record", {{"attemptId", kTaskId}, {"event", {{"kind", "x"}}}});
  // The message for an unknown kind also lists kinds that are known.
  EXPECT_NE(unknown.body.find("external_change"), std::string::npos) << unknown.body;
  EXPECT_FALSE(std::filesystem::exists(log_file()));
  // Not even the folder for the log may appear, so reading the event has to come before any work
  // on disk.
  EXPECT_FALSE(std::filesystem::exists(log_file().parent_path()));
}

// The cap is looked at before the append: a log of exactly 4 MiB takes one
// more line, one a byte larger takes none and the call still answers null.
TEST_F(EditorWorld, RecordStopsOnceTheLogPassesFourMebibytes) {
  for (const std::uintmax_t size : {std::uintmax_t{4'194'304}, std::uintmax_t{4'194'305}}) {
    SCOPED_TRACE(size);
    testing::write_text(log_file(), "");
    // Grows the empty file with zero bytes to the exact size wanted; the content does not matter,
    // as the cap goes by size alone.
    std::filesystem::resize_file(log_file(), size);
    const auto reply = call("sim_files_record", {{"attemptId", kTaskId}, {"event", terminal("ls", "ran")}});
    EXPECT_EQ(reply.body, "null");
    const auto after = std::filesystem::file_size(log_file());
    if (size == 4'194'304) {
      EXPECT_GT(after, size);
    } else {
      EXPECT_EQ(after, size);
    }
  }
}

// Opening a link for appending would normally follow it to the outside file, and opening a FIFO
// for writing can wait forever for a reader. Both have to come back as a failure.
TEST_F(EditorWorld, RecordNeverWritesThroughALinkOrIntoAFifo) {
  const std::filesystem::path outside = temp / "outside.txt";
  testing::write_text(outside, "outside\n");
  // Neither making a link nor making a FIFO creates missing parent folders.
  std::filesystem::create_directories(log_file().parent_path());
  struct Case {
    const char* what;
    // Returns nothing because an ASSERT inside it needs a void function; a failed one leaves only
    // the lambda, and the case goes on.
    std::function<void()> plant;
  };
  const Case cases[] = {
      {"a link to an outside file", [&] { std::filesystem::create_symlink(outside, log_file()); }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(log_file().c_str(), 0600), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the link itself and not its target, so the outside file is still there for the check
    // in the next round.
    std::filesystem::remove(log_file());
    c.plant();
    const auto reply = call("sim_files_record", {{"attemptId", kTaskId}, {"event", terminal("ls", "ran")}});
    EXPECT_EQ(reply.kind, ReplyKind::Failure) << reply.body;
    EXPECT_EQ(read_text(outside), "outside\n");
  }
}

// The log goes below the state folder as the task record's reader opens
// it: a state folder swapped for a link to an outside one is refused with
// the record's text, and nothing outside is written.
TEST_F(EditorWorld, RecordRefusesAStateFolderSwappedForALink) {
  const auto outside = temp / "outside";
  // A file with the log's own name waits outside, so an append that went through the link would
  // change it and show in the snapshot.
  testing::write_text(outside / log_file().filename(), "outside\n");
  const auto before = testing_support::snapshot_tree(outside);
  std::filesystem::create_directories(log_file().parent_path());
  testing_support::swap_for_link(log_file().parent_path(), temp / "aside", outside);
  // Called directly and not through the command row, to have the error itself for comparing with
  // the one from the record's reader.
  auto recorded = sim_files_record(state, kTaskId, ConflictResolved{"a.txt", "keep_mine"});
  ASSERT_FALSE(recorded) << "wrote through the link";
  auto read = task::folders::read_task_record(dirs, kTask);
  ASSERT_FALSE(read);
  // Compared with each other as well as with the fixed text, so the two ways into the folder
  // cannot drift apart.
  EXPECT_EQ(error_message(recorded.error()), error_message(read.error()));
  EXPECT_EQ(error_message(recorded.error()), "io error: eng is a symbolic link, not a folder");
  EXPECT_EQ(testing_support::snapshot_tree(outside), before);
}

TEST_F(EditorWorld, RecordCreatesTheLogNamedByTheLowerCaseId) {
  // The fixture creates only the project folder, so the first event has to create the state folder
  // as well as the log.
  ASSERT_FALSE(std::filesystem::exists(temp / "data" / "eng"));
  ASSERT_TRUE(sim_files_record(state, kTaskId, ConflictResolved{"a.txt", "keep_mine"}));
  // The call passes kTaskId while log_file() is built from kTask, so this finds the log only if
  // the id was brought to that form first.
  EXPECT_TRUE(std::filesystem::exists(log_file()));
  EXPECT_EQ(log_lines().size(), 1U);
  auto bad = sim_files_record(state, "not-a-task", ConflictResolved{"a.txt", "keep_mine"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), ErrorKind::NotFound);

  // Never initialised, so there is no state folder to write to. That gives NoSession, while the id
  // that is no task above gives NotFound.
  task::folders::EngDirs unset;
  task::standard::EngState engineering{unset, auth};
  EditorState without_folders{engineering};
  auto no_folder = sim_files_record(without_folders, kTaskId, ConflictResolved{"a.txt", "keep_mine"});
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error().kind(), ErrorKind::NoSession);
}

// Appends that race never cut into each other's lines.
TEST_F(EditorWorld, ParallelAppendsGiveWholeLines) {
  // Every writer appends one line of its own to the same log, with no lock on the test's side.
  constexpr int kWriters = 32;
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i) {
    // The index is captured by value, as the loop goes on changing it while the threads run.
    writers.emplace_back([&, i] {
      // At most 483 characters, so below the limit of 500, but about 960 bytes, which makes each
      // line long enough for a torn append to show.
      const std::string command = std::to_string(i) + ":" + repeated("ж", 480);
      EXPECT_TRUE(sim_files_record(state, kTask, TerminalCommand{command, "ran"}));
    });
  }
  // All writers must be done before the log is read, or lines could still be missing.
  for (auto& writer : writers) writer.join();
  const auto lines = log_lines();  // each parses whole, or the read throws
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kWriters));
  std::set<std::string> seen;
  // The first three bytes tell the writers apart: "31:" for a two-digit index, and for a single
  // digit such as "7:" also the first byte of the letter behind it.
  for (const auto& line : lines) seen.insert(line["command"].get<std::string>().substr(0, 3));
  // As many different commands as lines means that none was lost and none written twice.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kWriters));
}

}  // namespace
}  // namespace varnex::task::editor
