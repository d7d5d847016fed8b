// A save's revision is raised in revs.json before memory and lowered again
// when the save fails, so memory, the file and the page never disagree.
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "session/session_state.hpp"

namespace varnex::session {
namespace {

namespace fs = std::filesystem;
using testing_support::SessionFixture;
using testing_support::slurp;

std::string revs(const SessionFixture& fx) { return slurp(fx.workspace() / ".varnex" / "revs.json"); }

TEST(RaisedRevision, AWriteThatFailsChangesNeitherMemoryNorTheFile) {
  SessionFixture fx;
  fx.activate();
  ASSERT_TRUE(fx.core.state.set_file_revision("a", 3));
  fs::remove_all(fx.workspace() / ".varnex");
  testing_support::put(fx.workspace() / ".varnex", "not a folder");
  auto raised = fx.core.state.raise_file_revision("a");
  ASSERT_FALSE(raised);
  EXPECT_EQ(raised.error().kind(), ErrorKind::Io);
  EXPECT_EQ(*fx.core.state.get_file_revision("a"), 3u);
  EXPECT_EQ(slurp(fx.workspace() / ".varnex"), "not a folder");
}

TEST(RaisedRevision, LoweringPutsBackWhatThePathHad) {
  SessionFixture fx;
  fx.activate();
  ASSERT_TRUE(fx.core.state.set_file_revision("old", 4));
  const std::string before = revs(fx);
  for (const char* path : {"old", "new"}) {
    SCOPED_TRACE(path);
    auto raised = fx.core.state.raise_file_revision(path);
    ASSERT_TRUE(raised);
    EXPECT_EQ(raised->next, std::string(path) == "old" ? 5u : 1u);
    EXPECT_EQ(*fx.core.state.get_file_revision(path), raised->next);
    EXPECT_NE(revs(fx), before);
    fx.core.state.lower_file_revision(*raised);
    EXPECT_EQ(revs(fx), before);
  }
  EXPECT_EQ(*fx.core.state.get_file_revision("old"), 4u);
  EXPECT_FALSE(fx.core.state.get_file_revision("new"));
}

// A revision set since the raise (a conflict's resolution) is not the
// raise's to take back.
TEST(RaisedRevision, LoweringLeavesALaterRevisionAlone) {
  SessionFixture fx;
  fx.activate();
  auto raised = fx.core.state.raise_file_revision("a");
  ASSERT_TRUE(raised);
  ASSERT_TRUE(fx.core.state.set_file_revision("a", 9));
  fx.core.state.lower_file_revision(*raised);
  EXPECT_EQ(*fx.core.state.get_file_revision("a"), 9u);
  EXPECT_EQ(revs(fx), "{\n  \"a\": 9\n}");
}

}  // namespace
}  // namespace varnex::session
