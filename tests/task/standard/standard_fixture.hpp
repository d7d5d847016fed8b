// A task-command world for the suites: the loopback platform with a sign-in,
// the engineering folders in a temporary folder, and the module's state.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "task/standard/standard.hpp"
#include "fake_platform/auth_routes.hpp"
#include "fake_platform/eng_routes.hpp"
#include "support/files.hpp"
#include "support/task_ids.hpp"
#include "support/temp_dir.hpp"

namespace varnex::task::standard::testing {

using testing_support::kTask;
using testing_support::kTaskId;
inline constexpr std::string_view kUpload = "7f3c2a10-1b2c-4d3e-8f90-a1b2c3d4e5f6";

using testing_support::read_text;
using testing_support::write_text;

// A digest as a server may send it, in upper case.
inline std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

class EngWorld : public ::testing::Test {
 protected:
  EngWorld() { dirs.init(temp / "data", temp / "docs"); }

  std::filesystem::path state_file(std::string_view ext, std::string_view id = kTask) const {
    return temp / "data" / "eng" / (std::string(id) + "." + std::string(ext));
  }
  std::filesystem::path project_dir(std::string_view root = "shop-api", std::string_view id = kTask) const {
    return temp / "docs" / "Varnex" / ("engineering-" + std::string(id.substr(0, 8))) / std::string(root);
  }
  // A local record as the starter download leaves it.
  void write_record(std::string_view root = "shop-api") const {
    write_text(state_file("json"),
               fake::eng_local_state_json(kTask, project_dir(root).string(), root).dump(2));
  }

  testing_support::TempDir temp;
  task::folders::EngDirs dirs;
  fake::FakePlatform server;
  fake::FakeSignIn sign_in{server};
  EngState state{dirs, sign_in.context()};
};

}  // namespace varnex::task::standard::testing
