#include <gtest/gtest.h>

#include "run_fixture.hpp"

namespace varnex::test_runs {
namespace {

using nlohmann::json;
using testing::put;

class Fingerprint : public testing::RunWorld {
 protected:
  Fingerprint() {
    put(root() / "BRIEF.md", "# brief");
    put(root() / ".varnex" / "session.json", "{}");
  }
  std::string value() {
    auto got = workspace_fingerprint(core.state);
    EXPECT_TRUE(got) << error_message(got.error());
    return got.value_or("");
  }
};

TEST_F(Fingerprint, KnownVectors) {
  EXPECT_EQ(value(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  put(root() / "a.txt", "abc");
  EXPECT_EQ(value(), "90fe719d428d8e4c1362f9d111d0aeb5665d3847da5382f2f5e4490b51941516");
  put(root() / "a.txt", "");
  put(root() / "B.txt", "");
  EXPECT_EQ(value(), "364c11953cd0ed789ac8fec93fafd2fc0c0c62c6647ac52a31efd9cc050ca035");
}

TEST_F(Fingerprint, ChangesExactlyWithTheCandidatesFiles) {
  put(root() / "src" / "app.py", "print(1)\n");
  const std::string before = value();
  put(root() / "BRIEF.md", "# edited");
  put(root() / ".varnex" / "events.jsonl", "{}\n");
  put(root() / "src" / ".varnex" / "x", "nested state");
  EXPECT_EQ(value(), before);
  std::filesystem::rename(root() / "src" / "app.py", root() / "src" / "main.py");
  EXPECT_NE(value(), before);
  std::filesystem::rename(root() / "src" / "main.py", root() / "src" / "app.py");
  EXPECT_EQ(value(), before);
  put(root() / "src" / "app.py", "print(2)\n");
  EXPECT_NE(value(), before);
}

TEST_F(Fingerprint, BinaryFilesAndMissingWorkspacesAreErrors) {
  put(root() / "logo.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff", 17));
  auto binary = workspace_fingerprint(core.state);
  ASSERT_FALSE(binary);
  EXPECT_EQ(binary.error().kind(), ErrorKind::Io);
  EXPECT_NE(binary.error().text().find("cannot snapshot logo.png"), std::string::npos) << binary.error().text();

  session::SessionCore idle;
  auto none = workspace_fingerprint(idle.state);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind(), ErrorKind::NoSession);
}

TEST_F(Fingerprint, AnyStatusWithAWorkspaceGetsAnAnswerAndARunCarriesTheSameValue) {
  put(root() / "notes.md", "n");
  core.state.update([](session::SessionFields& f) { f.status = session::SessionStatus::submitted; });
  const std::string submitted = value();
  core.state.update([](session::SessionFields& f) { f.status = session::SessionStatus::active; });
  test_command(json::array({"true"}));
  auto run = run_tests(core, TestRunOptions{});
  ASSERT_TRUE(run) << error_message(run.error());
  EXPECT_EQ(run->workspace_fingerprint, submitted);
}

TEST(FingerprintDigest, PathsInByteOrderWhateverTheInsertionOrder) {
  SnapshotMap forwards;
  forwards.emplace("a/b", "1");
  forwards.emplace("a", "2");
  forwards.emplace("\xC3\xA9", "3");
  SnapshotMap backwards;
  backwards.emplace("\xC3\xA9", "3");
  backwards.emplace("a", "2");
  backwards.emplace("a/b", "1");
  EXPECT_EQ(fingerprint_workspace(forwards), fingerprint_workspace(backwards));
  EXPECT_EQ(forwards.begin()->first, "a");
  EXPECT_EQ(forwards.rbegin()->first, "\xC3\xA9");  // bytes, not signed chars
}

}  // namespace
}  // namespace varnex::test_runs
