// A task's world on disk for the hand-in suites: the engineering folders
// in a temporary folder, a project folder with its local record, and file
// helpers.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "task/folders/eng_dirs.hpp"
#include "task/handin/freeze.hpp"
#include "records/task/local_state.hpp"
#include "support/temp_dir.hpp"
#include "util/sha256.hpp"

namespace varnex::task::handin::testing {

namespace fs = std::filesystem;

inline constexpr std::string_view kTask = "0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a10";

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_text(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class TaskWorld : public ::testing::Test {
 protected:
  TaskWorld() { dirs.init(temp / "data", temp / "docs"); }

  fs::path project() const {
    return temp / "docs" / "Varnex" / ("engineering-" + std::string(kTask.substr(0, 8))) / "shop-api";
  }
  fs::path folder() const { return temp / "data" / "eng" / (std::string(kTask) + ".submission"); }

  // The local record of a starter that listed `starter` (path, content).
  records::EngLocalState local(const std::vector<std::pair<std::string, std::string>>& starter = {}) const {
    records::EngLocalState record;
    record.attemptId = std::string(kTask);
    record.projectDir = project().string();
    record.starterRoot = "shop-api";
    record.starterSha256 = std::string(64, 'a');
    record.materializedAt = "2026-12-15T10:00:00+00:00";
    for (const auto& [path, content] : starter) {
      record.starterFiles.push_back({path, sha256_hex(content), content.size()});
    }
    return record;
  }

  // A small project: two files, one of them the starter's unchanged.
  void write_project() const {
    write_text(project() / "varnex.json", "{}\n");
    write_text(project() / "src" / "app.py", "print('hi')\n");
  }

  Result<FrozenSubmission> freeze(const HandoffAnswers& answers = {{"testing", "ran it"}},
                                  std::string_view ai_use = "none") const {
    return freeze_authored_submission(dirs, folder(), kTask, "shop-api", answers, ai_use, local(), clock);
  }

  testing_support::TempDir temp;
  task::folders::EngDirs dirs;
  SystemClock clock;
};

}  // namespace varnex::task::handin::testing
