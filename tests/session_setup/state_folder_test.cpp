// The start's state files (package.json, test-command.json, revs.json) are
// written, and the test command read back, only through the workspace's
// `.varnex` opened without following a link: with `.varnex` swapped for a
// link to an outside folder of the same files, before the start or between
// it and the read, nothing outside is written or read.
#include <gtest/gtest.h>

#include "session/fixture.hpp"
#include "session/swapped_state_folder.hpp"
#include "session_setup/materialize.hpp"
#include "util/sha256.hpp"

namespace varnex::session {
namespace {

using testing_support::SessionFixture;
using testing_support::slurp;
using testing_support::SwappedStateFolder;

sim::FullSession packaged_session() {
  sim::FullSession s;
  s.session.id = "s1";
  s.content = nlohmann::json::object();
  sim::FilePackage p;
  p.scenarioId = "x";
  p.scenarioVersion = "1";
  p.files["a.py"] = "print(1)\n";
  p.manifest["a.py"] = sha256_hex("print(1)\n");
  p.testCommand = {"own-runner"};
  s.file_package = std::move(p);
  return s;
}

TEST(MaterializeStateFolder, ALinkInItsPlaceIsNeverWrittenOrRead) {
  SessionFixture fx;
  fx.core.state.set_app_data(fx.app_data());
  SwappedStateFolder swapped(fx.workspace(), fx.app_data() / "outside");
  swapped.swap();
  auto written = materialize_scenario(fx.core.state, packaged_session());
  ASSERT_FALSE(written);
  EXPECT_EQ(error_message(written.error()), SwappedStateFolder::refusal());
  swapped.expect_outside_unchanged();

  // Written into its own folder, then swapped before the read.
  swapped.restore();
  ASSERT_TRUE(materialize_scenario(fx.core.state, packaged_session()));
  fx.activate();
  EXPECT_EQ(load_test_command(fx.core.state).value(), std::vector<std::string>{"own-runner"});
  swapped.swap();
  auto command = load_test_command(fx.core.state);
  ASSERT_FALSE(command) << command->front();
  EXPECT_EQ(command.error(), AppError::execution("this assignment does not declare a local test command"));
  EXPECT_EQ(slurp(swapped.aside() / "revs.json"), "{\n  \"BRIEF.md\": 0,\n  \"a.py\": 1\n}");
  swapped.expect_outside_unchanged();
}

}  // namespace
}  // namespace varnex::session
