// The edits held beside the task: each hold answers what was held before,
// a refused hold keeps the file as it was, and a damaged file is kept aside.
#include "authored_fixture.hpp"

namespace varnex::task::authored::testing {
namespace {

// Calls the module's hold and looks at the held.json it keeps beside the task's record. Each hold
// is an exchange: it stores the new list and returns the one it replaced, so holding an empty list
// takes everything out.
class HeldEditsTest : public AuthoredWorld {
 protected:
  std::filesystem::path held_file() const { return state_file("held.json"); }

  std::vector<HeldEdit> hold(const std::vector<HeldEdit>& edits) {
    auto held = eng_authored_hold_edits(state, kTaskId, edits);
    EXPECT_TRUE(held) << (held ? "" : error_message(held.error()));
    return held ? *held : std::vector<HeldEdit>{};
  }
};

TEST_F(HeldEditsTest, AHoldAnswersTheEditsHeldBeforeAndTakingThemLeavesNone) {
  // Covers what must survive the round trip through JSON: line breaks, UTF-8 text outside ASCII,
  // and an edit with no base hash.
  const std::vector<HeldEdit> edits = {
      {.path = "src/checkout.py", .content = "def total(c):\n    return c\n", .baseSha256 = std::string(64, 'a')},
      {.path = "notes/new.md", .content = "\xc3\xa9t\xc3\xa9", .baseSha256 = std::nullopt},
  };
  EXPECT_EQ(hold(edits), std::vector<HeldEdit>{});
  // Read back as the restarted client reads it: from the file alone.
  EXPECT_EQ(hold({}), edits);
  EXPECT_EQ(hold({}), std::vector<HeldEdit>{});
}

TEST_F(HeldEditsTest, ARefusedHoldKeepsWhatWasHeld) {
  const std::vector<HeldEdit> kept = {{.path = "a.py", .content = "kept", .baseSha256 = std::nullopt}};
  hold(kept);
  // The raw text is kept, so even a rewrite with the same edits in another layout would show.
  const std::string before = read_text(held_file());
  const auto edit = [](std::string path, std::size_t bytes = 1) {
    return HeldEdit{.path = std::move(path), .content = std::string(bytes, 'x'), .baseSha256 = std::nullopt};
  };
  std::vector<HeldEdit> too_many;
  // The <= makes one edit more than the limit, 51 for a limit of 50, each with its own path so
  // that the count is the only reason to refuse.
  for (std::size_t i = 0; i <= kMaxHeldEdits; ++i) too_many.push_back(edit("f" + std::to_string(i)));
  const struct {
    const char* name;
    std::vector<HeldEdit> edits;
    std::string error;
  } cases[] = {
      {"a path out of the folder", {edit("../outside.py")}, "../outside.py is not a path in the project folder"},
      {"an absolute path", {edit("/etc/passwd")}, "/etc/passwd is not a path in the project folder"},
      {"a path given twice", {edit("a.py"), edit("a.py")}, "a.py is held twice"},
      {"a content over 1 MiB", {edit("big.txt", kMaxHeldEditBytes + 1)}, "big.txt is larger than 1 MiB"},
      {"51 edits", too_many, "hold at most 50 edits"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Called directly, because the hold helper counts a refusal as a test failure.
    auto held = eng_authored_hold_edits(state, kTaskId, c.edits);
    ASSERT_FALSE(held);
    EXPECT_EQ(held.error(), AppError::execution(c.error));
    EXPECT_EQ(read_text(held_file()), before);
  }
  // The largest content allowed is held.
  EXPECT_EQ(hold({edit("big.txt", kMaxHeldEditBytes)}), kept);
  EXPECT_EQ(eng_authored_hold_edits(state, "not-a-task", {}).error(), AppError::not_found("engineering task"));
}

TEST_F(HeldEditsTest, ADamagedFileCountsAsNoneAndIsKeptAside) {
  // The JSON breaks off in the middle, as a file cut short would.
  write_text(held_file(), "{\"edits\": [{\"path\": \"a.py\"");
  EXPECT_EQ(hold({}), std::vector<HeldEdit>{});
  EXPECT_EQ(read_text(state_file("held.json.damaged")), "{\"edits\": [{\"path\": \"a.py\"");
  // The hold that met the damage still stored its own empty list, so the next one reads a whole
  // file.
  EXPECT_EQ(read_text(held_file()), "{\n  \"edits\": []\n}");
}

}  // namespace
}  // namespace varnex::task::authored::testing
