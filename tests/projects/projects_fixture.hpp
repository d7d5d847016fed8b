// A data folder, a home folder and the process states over temporary
// folders, with a sign-in that tests can switch between accounts.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "auth/auth.hpp"
#include "command/app_state.hpp"
#include "command/recording_app_handle.hpp"
#include "task/folders/eng_dirs.hpp"
#include "os/credential_store_memory.hpp"
#include "util/clock.hpp"
#include "runtime/runtime.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "version/version_check.hpp"
#include "task/standard/standard.hpp"

namespace varnex::testing_support {

class ProjectsFixture : public ::testing::Test {
 protected:
  ProjectsFixture() {
    std::filesystem::create_directories(temp / "home");
    std::filesystem::create_directories(temp / "data");
    folders.app_data = temp / "data" / "ai.varnex.desktop";
    std::filesystem::create_directories(folders.app_data);
    ::setenv("HOME", (temp / "home").c_str(), 1);
    ::unsetenv("USERPROFILE");
    ::setenv("VARNEX_PLATFORM_URL", "http://127.0.0.1:9", 1);
  }

  // Signs in as `user`, or out with none.
  void sign_in_as(std::optional<std::string> user) {
    auth.with_state([&](auth::AuthContext::State& s) {
      if (user) {
        s.session = auth::AuthSession{"access", "refresh", "c@example.com", *user, 4'000'000'000};
      } else {
        s.session.reset();
      }
    });
  }

  // A project folder under the home folder.
  std::filesystem::path project(const std::string& name) {
    auto dir = temp / "home" / name;
    std::filesystem::create_directories(dir);
    return dir;
  }

  // Puts {temp}/bin alone on PATH.
  void use_stub_path() {
    std::filesystem::create_directories(temp / "bin");
    ::setenv("PATH", (temp / "bin").c_str(), 1);
  }
  // A launcher on {temp}/bin that writes its arguments, one per line, to
  // {temp}/{name}.argv (renamed into place once whole).
  void stub_launcher(const std::string& name) {
    auto script = temp / "bin" / name;
    const std::string out = (temp / (name + ".argv")).string();
    write_text(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + out + ".tmp\" && /bin/mv \"" + out + ".tmp\" \"" + out +
                           "\"\n");
    ::chmod(script.c_str(), 0755);
  }
  // What the launcher got, once it has run.
  std::string argv_of(const std::string& name) {
    const auto file = temp / (name + ".argv");
    for (int i = 0; i < 500 && !std::filesystem::exists(file); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return read_text(file);
  }

  std::filesystem::path links_json() const { return folders.app_data / "projects" / "links.json"; }

  TempDir temp;
  ManualClock clock{std::chrono::sys_days{std::chrono::year{2026} / 3 / 1} + std::chrono::hours(9) +
                             std::chrono::minutes(15) + std::chrono::seconds(2) + std::chrono::milliseconds(48)};
  RecentErrorLog recent_errors{clock};
  runtime::Runtime runtime{recent_errors, {2, 2}};
  AppFolders folders;
  task::folders::EngDirs eng_dirs;
  version::VersionCheckCache version_check{clock};
  config::DesktopConfigCache desktop_config;
  auth::AuthContext auth{std::make_shared<os::MemoryCredentialStore>(), clock, desktop_config, recent_errors};
  task::standard::EngState eng_state{eng_dirs, auth};
  AppState state{runtime, clock, folders, eng_dirs, version_check, recent_errors, auth, eng_state};
  RecordingAppHandle app;
};

}  // namespace varnex::testing_support
