/*
 * Runs tables of accepted and refused strings through the checks that stand between outside text
 * and a path or identifier: attempt ids, relative paths, starter folder names and repository
 * names. The id check hands back a normal form and the path splitter a list of components, so
 * those tables hold the expected value, with nullopt for a refusal; the other checks answer yes or
 * no. The two path checks overlap but differ in their limits, so a change to one should be held
 * against both tables. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "task/standard/attempt_id.hpp"
#include "task/folders/eng_dirs.hpp"
#include "passport/github_repo.hpp"
#include "files/relative_path.hpp"

namespace varnex {
namespace {

namespace fs = std::filesystem;

// Already in normal form: lower-case hex in groups of 8, 4, 4, 4 and 12, 36 bytes with the
// hyphens. The accepted variants of it below must come back as exactly this text.
constexpr const char* kId = "0f8fad5b-d9cb-469f-a165-70867728950e";

TEST(ValidateAttemptId, NormalFormOrNotFound) {
  struct Case {
    const char* name;
    std::string input;
    std::optional<std::string> expected;  // nullopt: refused
  };
  // Several refused rows are 36 bytes long like a real id, among them the moved hyphen, the inner
  // space, the letter g and the path traversal, so a length check alone would let them through.
  // Trimming covers Unicode spaces such as U+00A0 and U+3000 but not the zero-width U+200B, which
  // Unicode does not class as white space.
  const std::vector<Case> cases = {
      {"canonical", kId, kId},
      {"upper case with spaces", " 0F8FAD5B-D9CB-469F-A165-70867728950E ", kId},
      {"tab and no-break space", "\t0F8fad5b-d9cb-469f-a165-70867728950e\xC2\xA0", kId},
      {"ideographic space and line feed", "\xE3\x80\x80" + std::string(kId) + "\n", kId},
      {"all-zero, no version check", "00000000-0000-0000-0000-000000000000", "00000000-0000-0000-0000-000000000000"},
      {"braces", "{0f8fad5b-d9cb-469f-a165-70867728950e}", std::nullopt},
      {"no hyphens", "0f8fad5bd9cb469fa16570867728950e", std::nullopt},
      {"hyphen moved by one", "0f8fad5-bd9cb-469f-a165-70867728950e", std::nullopt},
      {"one short", "0f8fad5b-d9cb-469f-a165-70867728950", std::nullopt},
      {"one long", "0f8fad5b-d9cb-469f-a165-70867728950ee", std::nullopt},
      {"letter beyond f", "0f8fad5b-d9cb-469f-a165-70867728950g", std::nullopt},
      {"inner space", "0f8fad5b-d9cb-469f-a165 70867728950e", std::nullopt},
      {"zero-width space is not trimmed", "\xE2\x80\x8B" + std::string(kId), std::nullopt},
      {"empty", "", std::nullopt},
      {"path traversal", "../../../../etc/passwd-0000-0000-000", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto r = validate_attempt_id(c.input);
    // Comparing the returned text, not just success, is what proves the trimming and the
    // lower-casing.
    if (c.expected) {
      ASSERT_TRUE(r) << c.name;
      EXPECT_EQ(*r, *c.expected) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      // Whatever is wrong with the id, the caller gets the same not-found error, with no hint of
      // which rule it broke.
      EXPECT_EQ(r.error(), AppError::not_found("engineering task")) << c.name;
    }
  }
}

TEST(SplitSafeRelativePath, Boundaries) {
  // 160 + 1 + 160 = 321 bytes, the longest path the splitter takes; the slash counts. One more "b"
  // makes the 322 that is refused.
  const std::string at_limit = std::string(160, 'a') + "/" + std::string(160, 'b');
  ASSERT_EQ(at_limit.size(), 321u);
  struct Case {
    const char* name;
    std::string input;
    std::optional<std::vector<std::string>> expected;
  };
  // Some literals are split in two, as in "\xC2\x85" "b", because a hex escape takes in every hex
  // digit that follows and would swallow the b. U+00A0 comes straight after the last C1 control,
  // U+009F, and so marks the upper edge of the refused range.
  const std::vector<Case> cases = {
      {"one component", "README.md", std::vector<std::string>{"README.md"}},
      {"nested", "src/lib/a.ts", std::vector<std::string>{"src", "lib", "a.ts"}},
      {"321 bytes", at_limit, std::vector<std::string>{std::string(160, 'a'), std::string(160, 'b')}},
      {"322 bytes", at_limit + "b", std::nullopt},
      {"empty", "", std::nullopt},
      {"trailing slash", "src/", std::nullopt},
      {"doubled slash", "src//a", std::nullopt},
      {"leading slash", "/etc/passwd", std::nullopt},
      {"dot-dot component", "src/../../x", std::nullopt},
      {"dot component", "./a", std::nullopt},
      {"drive letter", "C:/x", std::nullopt},
      {"backslash", "src\\a", std::nullopt},
      {"tab", "a\tb", std::nullopt},
      {"DEL", "a\x7f", std::nullopt},
      {"C1 control U+0085", "a\xC2\x85" "b", std::nullopt},
      {"C1 control U+009F", "a\xC2\x9F", std::nullopt},
      {"ill-formed bytes", "a\xFF", std::nullopt},
      {"three dots", "a/.../b", std::vector<std::string>{"a", "...", "b"}},
      {"spaces and trailing dot", "my dir/file .", std::vector<std::string>{"my dir", "file ."}},
      {"non-ASCII letters", "d\xC3\xA9j\xC3\xA0/\xE6\x97\xA5", std::vector<std::string>{"d\xC3\xA9j\xC3\xA0", "\xE6\x97\xA5"}},
      {"no-break space U+00A0 is no control", "a\xC2\xA0" "b", std::vector<std::string>{"a\xC2\xA0" "b"}},
  };
  for (const auto& c : cases) {
    const auto r = split_safe_relative_path(c.input);
    if (!c.expected) {
      EXPECT_FALSE(r) << c.name;
      continue;
    }
    ASSERT_TRUE(r) << c.name;
    // Copied into strings so that the components compare by content with the expected list.
    EXPECT_EQ(std::vector<std::string>(r->begin(), r->end()), *c.expected) << c.name;
  }
}

// Unlike the splitter, this check has no length limit: 5000 bytes pass here, while the splitter
// stops at 321.
TEST(SafeRelativePath, AcceptsOnlyPlainRelativePaths) {
  struct Case {
    std::string path;
    bool safe;
  };
  // A colon is refused only as the second character after a letter, the form of a drive: "a:b" and
  // "c:" fail, but "ab:c", "1:x" and "x/C:y" pass.
  const Case cases[] = {
      {"src/main.rs", true},     {"a", true},          {"...", true},      {"ab:c", true},  // ":" only after a leading letter
      {"1:x", true},             {"x/C:y", true},      {std::string(5000, 'a'), true},  // no byte cap
      {"", false},               {"/src", false},      {"src/", false},    {"a//b", false},
      {"./a", false},            {"a/../b", false},    {"..", false},      {"a/.", false},
      {"C:x", false},            {"c:", false},  {"a:b", false},        {"a\\b", false},    {"\\a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_safe_relative_path(c.path), c.safe) << c.path;
  EXPECT_EQ(join_relative_path("/p", "a/b/c.txt"), std::filesystem::path("/p/a/b/c.txt"));
}

TEST(StarterFolderNameAndRepoName, Table) {
  // The length edge lies between 80 and 81 characters. "." and ".." are refused as whole names,
  // yet "..." passes, so dots as such are allowed.
  const std::vector<std::pair<std::string, bool>> folders = {
      {std::string(80, 'a'), true}, {std::string(81, 'a'), false}, {"", false},
      {".", false},                 {"..", false},                 {"...", true},
      {"starter-v1.2_final", true}, {"my starter", false},         {"caf\xC3\xA9", false},
      {"a/b", false},
  };
  for (const auto& [name, ok] : folders) EXPECT_EQ(task::folders::is_valid_starter_folder_name(name), ok) << name;

  // The two halves follow different rules: an underscore or a dot is refused in the owner, as in
  // "own_er/x" and "own.er/x", but accepted in the name, as in "my_repo.v2". Exactly one slash
  // must part them, with neither side empty.
  const std::vector<std::pair<std::string, bool>> repos = {
      {"octo-org/my_repo.v2", true}, {"a/b", true},      {"a/b/c", false},  {"/name", false},
      {"owner/", false},             {"own_er/x", false}, {"own.er/x", false}, {"owner", false},
      {" owner/x", false},           {"owner/x y", false}, {"", false},
  };
  for (const auto& [name, ok] : repos) EXPECT_EQ(is_valid_github_repo(name), ok) << name;
}

}  // namespace
}  // namespace varnex
