// A connected project on the loopback platform: a signed-in account, a data
// folder and a project folder in a temporary folder, the project connected,
// and helpers to write its files and describe them in a manifest.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "command/app_state.hpp"
#include "task/folders/eng_dirs.hpp"
#include "fake_platform/auth_routes.hpp"
#include "fake_platform/fake_platform.hpp"
#include "project_upload/project_upload.hpp"
#include "projects/projects.hpp"
#include "runtime/runtime.hpp"
#include "support/temp_dir.hpp"
#include "util/sha256.hpp"
#include "version/version_check.hpp"
#include "task/standard/standard.hpp"

namespace varnex::project_upload::testing {

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_text(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A manifest entry for the file as it is now.
inline nlohmann::json manifest_entry(const std::filesystem::path& folder, const std::string& path) {
  const std::string bytes = read_text(folder / path);
  return {{"path", path}, {"size", bytes.size()}, {"sha256", sha256_hex(bytes)}};
}

class UploadWorld : public ::testing::Test {
 protected:
  UploadWorld() {
    std::filesystem::create_directories(temp / "home" / "proj");
    folder = std::filesystem::canonical(temp / "home" / "proj");
    folders.app_data = temp / "data" / "ai.varnex.desktop";
    std::filesystem::create_directories(folders.app_data);
    sign_in.sign_in_as();
  }

  // Connects the project folder and returns the link id.
  std::string connect() {
    auto view = projects::projects_connect(state, folder.string(), "Proj");
    EXPECT_TRUE(view.has_value()) << (view ? "" : error_message(view.error()));
    return view ? view->id : std::string();
  }

  void write(const std::string& path, std::string_view bytes) { write_text(folder / path, bytes); }

  // The manifest of the listed files as they are on disk now.
  std::string manifest_of(const std::vector<std::string>& paths, std::string_view digest = "digest-1") {
    nlohmann::json files = nlohmann::json::array();
    for (const auto& p : paths) files.push_back(manifest_entry(folder, p));
    return nlohmann::json{{"files", files},
                          {"digest", {{"value", digest}}},
                          {"git", {{"branch", "main"}}},
                          {"skipped", nlohmann::json::array()},
                          {"skippedTotal", 0}}
        .dump();
  }

  records::projects::ProjectLink link(const std::string& id) {
    auto store = projects::load_link_store(state);
    EXPECT_TRUE(store.has_value());
    for (const auto& l : store->links) {
      if (l.id == id) return l;
    }
    ADD_FAILURE() << "no link " << id;
    return {};
  }

  std::filesystem::path baseline(const std::string& id) const {
    return folders.app_data / "collections" / id / "uploaded.json";
  }

  testing_support::TempDir temp;
  std::filesystem::path folder;
  fake::FakePlatform server;
  fake::FakeSignIn sign_in{server};
  fake::ScopedEnv home{"HOME", (temp / "home").string()};
  // The one log of this world: the sign-in records into it too.
  RecentErrorLog& recent_errors = sign_in.recent_errors();
  runtime::Runtime runtime{recent_errors, {2, 2}};
  AppFolders folders;
  task::folders::EngDirs eng_dirs;
  version::VersionCheckCache version_check{sign_in.clock()};
  task::standard::EngState eng_state{eng_dirs, sign_in.context()};
  AppState state{runtime,       sign_in.clock(), folders, eng_dirs, version_check, recent_errors, sign_in.context(),
                 eng_state};
};

}  // namespace varnex::project_upload::testing
