// The hand-in's bodies written straight from the workspace are the texts the
// free values of its files write, byte for byte, and the package hash is
// the one over the files held whole, whatever the files hold; a large file
// found not to be text part way is left out of both, named, as the whole
// snapshot leaves it out.
#include <gtest/gtest.h>

#include "sim_api/sim_calls.hpp"
#include "submission/submission.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "sync/workspace_snapshot.hpp"
#include "sync_road/body_texts.hpp"
#include "sync_road/left_out_print.hpp"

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
    for (const auto& [path, text] : testing_support::late_fault_files()) put(dir / path, text);
    auto snapshot = sync::sorted_workspace_snapshot(dir.path(), {}, &left_out);
    ASSERT_TRUE(snapshot) << error_message(snapshot.error());
    ASSERT_EQ(left_out.size(), testing_support::late_fault_files().size());
    files = std::move(*snapshot);
  }

  TempDir dir;
  sync::FilePairs files;
  sync::LeftOutEntries left_out;  // the large files whose late bytes are not text
};

TEST_F(HandInBodies, OfThePackageRoadIsTheSubmitBodyOfItsFileSnapshot) {
  const nlohmann::json answers = {{"__aiDisclosure", {{"used", true}}},
                                  {"handoff", {{"summary", "done \"\n"}, {"z", 1}}}};
  const std::string expected = sim_api::submit_body(
      answers, hash_package_files(files, "sc-\"1\"", "v\xc3\xa9"), true);
  PackageHash hash;
  auto body = package_submit_body(dir.path(), hash, answers, true, "sc-\"1\"", "v\xc3\xa9");
  ASSERT_TRUE(body) << error_message(body.error());
  EXPECT_TRUE(body->text == expected) << testing_support::first_difference(body->text, expected);
  EXPECT_EQ(body->files, files.size());
  EXPECT_EQ(body->left_out, left_out);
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
    EXPECT_TRUE(body->text == expected) << testing_support::first_difference(body->text, expected);
    EXPECT_EQ(body->files, files.size());
    EXPECT_EQ(body->left_out, left_out);
    EXPECT_EQ(hash.finish_hex(), compute_package_hash(files, {}));
  }
}

}  // namespace
}  // namespace varnex::submission
