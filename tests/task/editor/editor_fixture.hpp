// An editor world for the suite: the engineering folders in a temporary
// folder, a task's local record and project folder, the module's state, and
// a call of the module's rows as the page makes it.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "auth/auth.hpp"
#include "command/command_row.hpp"
#include "os/credential_store_memory.hpp"
#include "util/clock.hpp"
#include "command/recording_app_handle.hpp"
#include "task/handin/scan.hpp"
#include "records/task/local_state.hpp"
#include "task/editor/editor.hpp"
#include "support/files.hpp"
#include "support/task_ids.hpp"
#include "support/temp_dir.hpp"
#include "util/sha256.hpp"

namespace varnex::task::editor::testing {

using testing_support::kTask;
using testing_support::kTaskId;

using testing_support::read_text;
using testing_support::write_text;

class EditorWorld : public ::testing::Test {
 public:
  EditorWorld() {
    dirs.init(temp / "data", temp / "docs");
    std::filesystem::create_directories(project());
  }

  std::filesystem::path project() const { return temp / "docs" / "Varnex" / "engineering-0b5e1c1e" / "project"; }
  // The project folder opened, as the commands open it once located.
  UniqueFd open_project() const {
    auto opened = task::handin::open_project_folder(project(), "the project folder for this task");
    EXPECT_TRUE(opened) << (opened ? "" : error_message(opened.error()));
    return opened ? std::move(*opened) : UniqueFd();
  }
  std::filesystem::path log_file() const { return temp / "data" / "eng" / (std::string(kTask) + ".activity.jsonl"); }

  // The local record a preparation leaves, with `starter` as its files.
  void write_record(const std::map<std::string, std::string>& starter = {}) const {
    records::EngLocalState local{.attemptId = std::string(kTask),
                                 .projectDir = project().string(),
                                 .starterRoot = "project",
                                 .starterSha256 = std::string(64, 'b'),
                                 .materializedAt = "2026-12-15T09:00:00+00:00",
                                 .starterFiles = {},
                                 .lastPackage = std::nullopt,
                                 .receipt = std::nullopt};
    for (const auto& [path, content] : starter) local.starterFiles.push_back({path, sha256_hex(content), content.size()});
    write_text(temp / "data" / "eng" / (std::string(kTask) + ".json"), json::to_indented_json_text(local));
  }

  // Runs a row of the module as the dispatcher would and returns its reply.
  CommandReply call(const std::string& name, nlohmann::json args) {
    std::optional<CommandReply> reply;
    table.find(name)->handler(
        CommandRequest(name, CommandPayload(std::move(args)), app, [&](CommandReply r) { reply = std::move(r); }));
    EXPECT_TRUE(reply) << name << " did not answer";
    return reply ? std::move(*reply) : CommandReply{};
  }

  // The log's lines, each read as JSON.
  std::vector<nlohmann::json> log_lines() const {
    std::vector<nlohmann::json> lines;
    std::ifstream in(log_file());
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
  }

  testing_support::TempDir temp;
  task::folders::EngDirs dirs;
  // The editor's commands never sign in; the engineering state carries one.
  SystemClock clock;
  config::DesktopConfigCache desktop_config;
  RecentErrorLog recent_errors{clock};
  auth::AuthContext auth{std::make_shared<os::MemoryCredentialStore>(), clock, desktop_config, recent_errors};
  task::standard::EngState eng_state{dirs, auth};
  EditorState state{eng_state};
  CommandTable table = [this] {
    CommandTable rows;
    register_editor_commands(rows, state);
    return rows;
  }();
  RecordingAppHandle app;
};

}  // namespace varnex::task::editor::testing
