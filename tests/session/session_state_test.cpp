/*
 * Exercises the session's in-memory state and the helpers around it: the status text, the checks
 * that demand an active or joined session, the revision counters, their file format and the rule
 * for ids that may name a folder. Tests that build a bare SessionState have no workspace, so their
 * changes stay in memory. Those that activate a SessionFixture also see each revision change
 * written to .varnex/revs.json, and the parser is tested on that same format.
 */
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "session/session_state.hpp"

namespace varnex::session {
namespace {

using testing_support::SessionFixture;
using testing_support::slurp;

// The whole text is compared, so key order counts, and an unset field must appear as null rather
// than be left out.
TEST(SessionStatusView, FreshStateIsTheIdleView) {
  SystemClock clock;
  SessionState state{clock};
  EXPECT_EQ(session_status(state),
            R"({"status":"idle","platform_session_id":null,"title":null,"organization":null,)"
            R"("duration_minutes":null,"ends_at":null,"started_at":null,"consent_accepted":false,)"
            R"("scenario_id":null,"scenario_version":null})");
}

TEST(SessionStatusView, ScenarioIdRepeatsTheTitle) {
  SystemClock clock;
  SessionState state{clock};
  state.update([](SessionFields& f) {
    f.status = SessionStatus::joined;
    f.platform_session_id = "p";
    f.title = "Fix the queue";
    f.duration_minutes = 90;
    f.consent_accepted = true;
  });
  EXPECT_EQ(session_status(state),
            R"({"status":"joined","platform_session_id":"p","title":"Fix the queue","organization":null,)"
            R"("duration_minutes":90,"ends_at":null,"started_at":null,"consent_accepted":true,)"
            R"("scenario_id":"Fix the queue","scenario_version":null})");
}

TEST(SessionStatusChecks, ByStatus) {
  struct Case {
    SessionStatus status;
    // The error kind each check must return; nullopt means that the check passes.
    std::optional<ErrorKind> active;
    std::optional<ErrorKind> joined;
  };
  const Case cases[] = {
      {SessionStatus::idle, ErrorKind::NoSession, ErrorKind::NoSession},
      {SessionStatus::joined, ErrorKind::NoSession, std::nullopt},
      {SessionStatus::active, std::nullopt, ErrorKind::Execution},
      {SessionStatus::submitted, ErrorKind::AlreadySubmitted, ErrorKind::AlreadySubmitted},
  };
  for (const auto& c : cases) {
    SystemClock clock;
  SessionState state{clock};
    state.update([&](SessionFields& f) { f.status = c.status; });
    auto active = state.require_active_session();
    auto joined = state.require_joined_session();
    SCOPED_TRACE(std::string(status_name(c.status)));
    // Success becomes nullopt and failure becomes its kind, so one comparison covers both
    // outcomes. For a joined session the first gives NoSession and the second nullopt.
    EXPECT_EQ(active ? std::nullopt : std::optional(active.error().kind()), c.active);
    EXPECT_EQ(joined ? std::nullopt : std::optional(joined.error().kind()), c.joined);
    if (c.status == SessionStatus::active) {
      EXPECT_EQ(error_message(joined.error()), "execution error: session already started");
    }
  }
}

TEST(FileRevisions, BumpWithoutWorkspaceChangesOnlyMemory) {
  SystemClock clock;
  SessionState state{clock};
  EXPECT_EQ(state.get_file_revision("a.txt").error(), AppError::not_found("a.txt"));
  // A path with no entry counts from 0, so the first bump gives 1, although reading the same path
  // just before was not_found.
  EXPECT_EQ(*state.bump_file_revision("a.txt"), 1u);
  EXPECT_EQ(*state.bump_file_revision("a.txt"), 2u);
  EXPECT_TRUE(state.set_file_revision("b.txt", 7));
  EXPECT_EQ(*state.get_file_revision("b.txt"), 7u);
  EXPECT_FALSE(state.get_workspace_root());
}

TEST(FileRevisions, RevsFileFollowsEveryChange) {
  SessionFixture fx;
  fx.activate();
  ASSERT_TRUE(fx.core.state.bump_file_revision("src/main.py"));
  EXPECT_EQ(slurp(fx.workspace() / ".varnex" / "revs.json"), "{\n  \"src/main.py\": 1\n}");
  // Revision 0 is a stored value, not a removal: the entry must still be in the file afterwards.
  ASSERT_TRUE(fx.core.state.set_file_revision("src/main.py", 0));
  auto parsed = parse_revisions_file(slurp(fx.workspace() / ".varnex" / "revs.json"));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, (RevisionMap{{"src/main.py", 0}}));
  EXPECT_EQ(write_revisions_file({}), "{}");
}

TEST(FileRevisions, FailedWriteKeepsTheNewValueInMemory) {
  SessionFixture fx;
  fx.activate();
  std::filesystem::remove_all(fx.workspace() / ".varnex");
  // With a plain file where the folder belongs, the revisions cannot be written.
  testing_support::put(fx.workspace() / ".varnex", "not a folder");
  auto bumped = fx.core.state.bump_file_revision("a");
  ASSERT_FALSE(bumped);
  EXPECT_EQ(bumped.error().kind(), ErrorKind::Io);
  EXPECT_EQ(*fx.core.state.get_file_revision("a"), 1u);
  // The failed bump was not rolled back, so this one moves from 1 to 2 even though it fails too.
  EXPECT_FALSE(fx.core.state.bump_file_revision("a"));
  EXPECT_EQ(*fx.core.state.get_file_revision("a"), 2u);
}

TEST(RevisionsFile, ReaderRefusesWhatIsNotAMapOfRevisions) {
  const char* refused[] = {R"({"a":-1})", R"({"a":"1"})", R"({"a":1.5})", "[]", R"({"a":1} x)", ""};
  for (const char* text : refused) EXPECT_FALSE(parse_revisions_file(text)) << text;
  // The number is 2^64 - 1, the largest unsigned 64-bit value. A final newline is accepted, while
  // other text after the object is refused above.
  EXPECT_TRUE(parse_revisions_file("{\"a\": 18446744073709551615}\n"));
}

TEST(SessionIds, OnlyPlainNamesNameAFolder) {
  for (const char* id : {"", ".", "..", "a/b", "a\\b", "c:x"}) EXPECT_FALSE(is_plain_session_id(id)) << id;
  // The length is given because a view built from the bare literal would end at the zero byte and
  // test only "a".
  EXPECT_FALSE(is_plain_session_id(std::string_view("a\0b", 3)));
  for (const char* id : {"s1", "a.b", "...x", "7f3e-11"}) EXPECT_TRUE(is_plain_session_id(id)) << id;
}

}  // namespace
}  // namespace varnex::session
