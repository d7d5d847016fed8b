// The four commands driven through the varnex-invoke program over a data
// folder with one frozen submission: each answers its plain JSON value.
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "task/handin/frozen_record.hpp"
#include "support/invoke_runner.hpp"
#include "support/temp_dir.hpp"

namespace varnex {
namespace {

using nlohmann::json;

TEST(InvokeScript, TheFourRepliesArePlainValues) {
  testing_support::TempDir temp;
  const std::string task = "0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a10";
  const auto data = temp / "data" / "ai.varnex.desktop";
  records::FrozenSubmission record;
  record.clientSubmissionId = "dsk_1";
  record.attemptId = task;
  record.archiveSha256 = "ab";
  ASSERT_TRUE(task::handin::write_frozen_submission(data / "eng" / (task + ".submission"), record));
  // The stream is a temporary, so the file is flushed and closed at the end of the statement,
  // before the program that reads it is started.
  std::ofstream(data / "eng" / (task + ".json"))
      << json{{"attemptId", task}, {"projectDir", "/p"}, {"starterRoot", "shop-api"}, {"starterSha256", "s"},
              {"materializedAt", "t"}, {"starterFiles", json::array()}}
             .dump();
  std::filesystem::create_directories(data / "collections" / "l-1");
  std::ofstream(data / "collections" / "l-1" / "uploaded.json") << "{}";
  std::filesystem::create_directories(temp / "home");

  // The script format is one JSON object per line, hence the newline at the end. Commands without
  // arguments still send an empty object.
  const auto call = [](std::string_view cmd, json args = json::object()) {
    return json{{"cmd", cmd}, {"args", std::move(args)}}.dump() + "\n";
  };
  const auto input = temp / "script.jsonl";
  // The order matters: the inventory is asked for before the clearing, which removes the
  // collection file.
  std::ofstream(input) << call("eng_authored_frozen", {{"attemptId", task}})
                       << call("eng_authored_frozen", {{"attemptId", "7f3c2a10-1b2c-4d3e-8f90-a1b2c3d4e5f6"}})
                       << call("eng_authored_local_receipts") << call("settings_storage")
                       << call("settings_clear_collections");
  // The environment is given in full, so the program works on the temporary data and home folders
  // and not on those of the user running the test.
  auto replies = testing_support::run_varnex_invoke(input, os::Environment{{"PATH", "/usr/bin:/bin"},
                                                                           {"HOME", (temp / "home").string()},
                                                                           {"XDG_DATA_HOME", (temp / "data").string()},
                                                                           {"VARNEX_PLATFORM_URL", "http://127.0.0.1:9"}})
                     .replies;
  // The replies are counted from 1, so replies[1] answers the first line of the script and
  // replies[5] the last.
  ASSERT_TRUE(replies[1]["ok"].is_object()) << replies[1].dump();
  EXPECT_EQ(replies[1]["ok"]["clientSubmissionId"], "dsk_1");
  EXPECT_EQ(replies[1]["ok"].size(), 15U);
  // A task without a frozen submission is a success whose value is null. contains is asked first
  // because operator[] on a missing key would itself insert a null.
  EXPECT_TRUE(replies[2].contains("ok") && replies[2]["ok"].is_null()) << replies[2].dump();
  ASSERT_TRUE(replies[3]["ok"].is_array()) << replies[3].dump();
  ASSERT_EQ(replies[3]["ok"].size(), 1U);
  EXPECT_EQ(replies[3]["ok"][0]["attemptId"], task);
  ASSERT_TRUE(replies[4]["ok"].is_object()) << replies[4].dump();
  EXPECT_EQ(replies[4]["ok"]["items"].size(), 5U);
  // The record was written without setting a state, and it counts as unsent because it is not
  // accepted.
  EXPECT_EQ(replies[4]["ok"]["unsentSubmissions"], 1);
  // The clearing answers with the bytes it freed, here the two characters of "{}" in
  // uploaded.json.
  EXPECT_EQ(replies[5]["ok"], 2) << replies[5].dump();
}

}  // namespace
}  // namespace varnex
