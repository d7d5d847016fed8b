// The editor's commands driven through the varnex-invoke program over a
// data folder with one task and its project folder: each answers its plain
// JSON value, never JSON text inside a string. The runner starts the calls
// side by side, so no call here depends on another's effect.
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/invoke_runner.hpp"
#include "support/temp_dir.hpp"
#include "util/sha256.hpp"

namespace varnex {
namespace {

using nlohmann::json;

// Builds one task record and its project folder, writes six commands as JSON lines, runs the
// program once over them, then checks the replies by position and the activity log on disk. The
// first call's reply is read at index 1, so the numbers follow the order of the script, not the
// order in which calls finish. Because the calls overlap, the save goes to b.txt while the read
// takes a.txt, and checks that could see either order sort first or accept both results.
TEST(InvokeScript, EditorRepliesArePlainValues) {
  testing_support::TempDir temp;
  const std::string task = "0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a10";
  const auto eng = temp / "data" / "ai.varnex.desktop" / "eng";
  // The folder name carries the first eight characters of the task id; the record below stores the
  // full path as projectDir.
  const auto project = temp / "docs" / "Varnex" / "engineering-0b5e1c1e" / "project";
  std::filesystem::create_directories(eng);
  std::filesystem::create_directories(project);
  std::filesystem::create_directories(temp / "home");
  std::ofstream(project / "a.txt") << "hi";
  // The starter entry matches the a.txt just written: two bytes and the hash of "hi".
  std::ofstream(eng / (task + ".json"))
      << json{{"attemptId", task}, {"projectDir", project.string()}, {"starterRoot", "project"},
              {"starterSha256", "s"}, {"materializedAt", "t"},
              {"starterFiles", {{{"path", "a.txt"}, {"sha256", sha256_hex("hi")}, {"bytes", 2}}}}}
             .dump();

  const auto call = [](std::string_view cmd, json args) {
    return json{{"cmd", cmd}, {"args", std::move(args)}}.dump() + "\n";
  };
  const auto input = temp / "script.jsonl";
  // The temporary stream closes at the end of this statement, so the whole script is on disk
  // before the program starts.
  std::ofstream(input) << call("sim_files_list", {{"attemptId", task}})
                       << call("sim_files_read", {{"attemptId", task}, {"path", "a.txt"}})
                       << call("sim_files_write", {{"attemptId", task}, {"path", "b.txt"}, {"content", "ho"},
                                                   {"baseSha256", nullptr}})
                       << call("sim_files_record",
                               {{"attemptId", task},
                                {"event", {{"kind", "terminal_command"}, {"command", "ls"}, {"outcome", "ran"}}}})
                       << call("sim_files_manifest", {{"attemptId", task}})
                       << call("sim_files_read", {{"attemptId", task}, {"path", "../x"}});
  auto replies = testing_support::run_varnex_invoke(input, os::Environment{{"PATH", "/usr/bin:/bin"},
                                                                           {"HOME", (temp / "home").string()},
                                                                           {"XDG_DATA_HOME", (temp / "data").string()},
                                                                           {"XDG_DOCUMENTS_DIR", (temp / "docs").string()},
                                                                           {"VARNEX_PLATFORM_URL", "http://127.0.0.1:9"}})
                     .replies;
  const auto& listed = replies[1]["ok"];
  // A reply holding JSON text inside a string fails here, before the lookups by key below, which
  // would throw on a string.
  ASSERT_TRUE(listed.is_object()) << replies[1].dump();
  // The write runs beside the listing, so b.txt may already be listed.
  std::vector<std::string> paths;
  for (const auto& file : listed["files"]) paths.push_back(file["path"]);
  std::sort(paths.begin(), paths.end());
  if (paths.size() == 2) {
    EXPECT_EQ(paths, (std::vector<std::string>{"a.txt", "b.txt"}));
  } else {
    EXPECT_EQ(paths, (std::vector<std::string>{"a.txt"}));
  }
  EXPECT_EQ(listed["truncated"], false);
  ASSERT_TRUE(replies[2]["ok"].is_object()) << replies[2].dump();
  EXPECT_EQ(replies[2]["ok"]["content"], "hi");
  const auto& written = replies[3]["ok"];
  ASSERT_TRUE(written.is_object()) << replies[3].dump();
  EXPECT_EQ(written["status"], "saved");
  ASSERT_TRUE(written["file"].is_object());
  EXPECT_EQ(written["file"]["sha256"], sha256_hex("ho"));
  // The contains check has to come first: indexing a mutable json object by an absent key inserts
  // null, so an error reply would otherwise pass as a null answer.
  EXPECT_TRUE(replies[4].contains("ok") && replies[4]["ok"].is_null()) << replies[4].dump();
  const auto& manifest = replies[5]["ok"];
  ASSERT_TRUE(manifest.is_object()) << replies[5].dump();
  EXPECT_TRUE(manifest["files"].is_array() && manifest["removedFromStarter"].is_array()) << manifest.dump();
  EXPECT_EQ(replies[6]["err"]["code"], "path_escape") << replies[6].dump();

  std::ifstream log(eng / (task + ".activity.jsonl"));
  std::vector<std::string> kinds;
  for (std::string line; std::getline(log, line);) kinds.push_back(json::parse(line)["kind"]);
  // The calls run side by side, so the two lines come in either order.
  std::sort(kinds.begin(), kinds.end());
  // Six calls leave exactly two lines: the save and the recorded command. Listing, both reads and
  // the manifest add none.
  EXPECT_EQ(kinds, (std::vector<std::string>{"file_saved", "terminal_command"}));
}

}  // namespace
}  // namespace varnex
