// An authored-task world for the suites: the loopback platform with a
// sign-in, the engineering folders in a temporary folder, the module's
// state, and helpers for the task's record, outbox and project files.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "task/standard/standard_fixture.hpp"
#include "task/authored/authored.hpp"
#include "fake_platform/auth_routes.hpp"
#include "fake_platform/authored_routes.hpp"
#include "support/files.hpp"
#include "support/task_ids.hpp"
#include "support/temp_dir.hpp"
#include "util/sha256.hpp"

namespace varnex::task::authored::testing {

using testing_support::kTask;
using testing_support::kTaskId;

// The engineering suite's file helpers.
using task::standard::testing::read_text;
using task::standard::testing::write_text;

// The shop task's starter, and a local copy with one file added.
inline const fake::FileList kStarter = {{"README.md", "# Shop\n"}};
inline const fake::FileList kLocal = {{"README.md", "# Shop\n"}, {"app.py", "print(1)\n"}};

inline std::vector<AuthoredFile> as_files(const fake::FileList& list) {
  std::vector<AuthoredFile> files;
  for (const auto& [path, content] : list) files.push_back({path, content});
  return files;
}

// Uses the module's own files_fingerprint, so a test can state an expected fingerprint from a
// plain list of files.
inline std::string fingerprint(const fake::FileList& list) { return files_fingerprint(as_files(list)); }

class AuthoredWorld : public ::testing::Test {
 public:
  // Runs after all members are built, so eng_state has been given dirs before the folders are set.
  // No member may need those paths while it is being constructed.
  AuthoredWorld() { dirs.init(temp / "data", temp / "docs"); }

  // The files of one task share its id as their stem and differ by ext: "json" is the local
  // record, "outbox.json" the outbox.
  std::filesystem::path state_file(std::string_view ext) const {
    return temp / "data" / "eng" / (std::string(kTask) + "." + std::string(ext));
  }
  std::filesystem::path outbox_file() const { return state_file("outbox.json"); }
  std::filesystem::path task_dir() const { return temp / "docs" / "Varnex" / "engineering-0b5e1c1e"; }
  std::filesystem::path project_dir() const { return task_dir() / "project"; }
  // The suffix is appended as it stands, so it has to bring its own leading slash.
  std::string authored_path(std::string_view suffix = {}) const {
    return "/api/eng/attempts/" + std::string(kTask) + "/authored" + std::string(suffix);
  }

  // The local record a preparation from `starter` leaves.
  void write_record(const fake::FileList& starter = {{"README.md", "# Shop\n"}}) const {
    // Only the hash and size of each starter file follow from the contents passed in.
    // starterSha256 is a fixed filler, so a test must not expect it to match the starter.
    records::EngLocalState local{.attemptId = std::string(kTask),
                                 .projectDir = project_dir().string(),
                                 .starterRoot = "project",
                                 .starterSha256 = std::string(64, 'b'),
                                 .materializedAt = "2026-12-15T09:00:00+00:00",
                                 .starterFiles = {},
                                 .lastPackage = std::nullopt,
                                 .receipt = std::nullopt};
    for (const auto& [path, content] : starter) {
      local.starterFiles.push_back({path, sha256_hex(content), content.size()});
    }
    write_text(state_file("json"), json::to_indented_json_text(local));
  }
  // The folder is created first, so an empty list still leaves a project folder. Files already
  // there and not in the list stay.
  void write_project(const fake::FileList& files) const {
    std::filesystem::create_directories(project_dir());
    for (const auto& [path, content] : files) write_text(project_dir() / path, content);
  }
  // Writes the file directly, so a test can set up any outbox without going through the module.
  void write_outbox(const AuthoredOutbox& outbox) const {
    write_text(outbox_file(), json::to_indented_json_text(outbox));
  }
  // Reads through the module's own reader. A failed read marks the test as failed but does not
  // stop it; the caller goes on with an empty outbox.
  AuthoredOutbox outbox() const {
    auto read = read_authored_outbox(state, kTask);
    EXPECT_TRUE(read) << error_message(read.error());
    return read ? *read : AuthoredOutbox{};
  }

  // The order of these members matters: sign_in is built from server, eng_state from dirs and
  // sign_in, and state from eng_state. They are destroyed in reverse, so the temporary folder goes
  // last.
  testing_support::TempDir temp;
  task::folders::EngDirs dirs;
  fake::FakePlatform server;
  fake::FakeSignIn sign_in{server};
  task::standard::EngState eng_state{dirs, sign_in.context()};
  AuthoredState state{eng_state};
};

}  // namespace varnex::task::authored::testing
