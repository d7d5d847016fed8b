// The hand-in's bodies written straight from the workspace are the texts the
// free values of its files write, byte for byte, and the package hash is
// the one over the files held whole, whatever the files hold.
#include <gtest/gtest.h>

#include <algorithm>

#include "sim_api/sim_calls.hpp"
#include "submission/submission.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "sync/workspace_snapshot.hpp"
#include "sync_road/body_texts.hpp"

namespace varnex::submission {
namespace {

using testing_support::put;
using testing_support::TempDir;

class HandInBodies : public ::testing::Test {
 protected:
  void SetUp() override {
    put(dir / "BRIEF.md", "the brief");
    put(dir / ".varnex" / "state.json", "{}");
    for (const auto& [path, text] : testing_support::body_text_files()) put(dir / path, text);
    auto snapshot = sync::sorted_workspace_snapshot(dir.path());
    ASSERT_TRUE(snapshot) << error_message(snapshot.error());
    files = std::move(*snapshot);
  }

  static std::string first_difference(const std::string& a, const std::string& b) {
    const auto at = std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin();
    return "the body differs at byte " + std::to_string(at);
  }

  TempDir dir;
  sync::FilePairs files;
};

TEST_F(HandInBodies, OfThePackageRoadIsTheSubmitBodyOfItsFileSnapshot) {
  const nlohmann::json answers = {{"__aiDisclosure", {{"used", true}}},
                                  {"handoff", {{"summary", "done \"\n"}, {"z", 1}}}};
  const std::string expected = sim_api::submit_body(
      answers, hash_package_files(files, "sc-\"1\"", "v\xc3\xa9"), true);
  PackageHash hash;
  auto body = package_submit_body(dir.path(), hash, answers, true, "sc-\"1\"", "v\xc3\xa9");
  ASSERT_TRUE(body) << error_message(body.error());
  EXPECT_TRUE(body->text == expected) << first_difference(body->text, expected);
  EXPECT_EQ(body->files, files.size());
  EXPECT_EQ(hash.finish_hex(), compute_package_hash(files, {}));
}

TEST_F(HandInBodies, OfTheStateRoadIsTheStateSaveOfItsWorkspaceValue) {
  for (const std::optional<std::string>& notes : {std::optional<std::string>(), std::optional<std::string>("a \\ b")}) {
    StatePatch patch;
    patch.notes = notes;
    patch.workspace = sync::build_files_snapshot(files);
    const std::string expected = sim_api::state_save_body(patch, 41);
    PackageHash hash;
    auto body = workspace_state_body(dir.path(), hash, 41, notes);
    ASSERT_TRUE(body) << error_message(body.error());
    EXPECT_TRUE(body->text == expected) << first_difference(body->text, expected);
    EXPECT_EQ(body->files, files.size());
    EXPECT_EQ(hash.finish_hex(), compute_package_hash(files, {}));
  }
}

}  // namespace
}  // namespace varnex::submission
