/*
 * Exercises ignore rules from raw text to final verdict. Lines enter a rule set through
 * add_ignore_text or, from disk, load_ignore_file; is_ignored then yields a verdict, which most of
 * the precedence tests compare as text that names the deciding rule. The lower layers are also
 * driven directly: line parsing, pattern compiling to tokens, and matching with a memo that counts
 * its work. Tests share no state: rule sets are built inside the tests, and those that read files
 * get a temporary folder of their own from the fixture.
 */
#include "collect_ignore/ignore_rules.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace varnex::collect_ignore {
namespace {

using namespace std::chrono_literals;
using Kind = PatternToken::Kind;

// The default base "" stands for the root folder, so a test names a base only when the rule's
// folder matters.
IgnoreRuleSet rules_from(std::string_view text, std::string_view base = "", std::string_view file = ".gitignore") {
  IgnoreRuleSet set;
  add_ignore_text(set, text, base, file);
  return set;
}

// Separates two outcomes that both leave a folder in place: "none" means no rule matched, while
// "kept by ..." means a negated rule decided. The description leaves out the "!", so the word
// "kept" is what shows the negation.
std::string verdict_text(const IgnoreRuleSet& set, std::string_view path) {
  const IgnoreVerdict v = is_ignored(set, path);
  if (v.rule == nullptr) return "none";
  return fmt::format("{} by {}", v.ignored ? "ignored" : "kept", describe_ignore_rule(*v.rule));
}

// --- patterns against folder paths ------------------------------------------------

struct MatchCase {
  // A raw line, not a ready pattern, so trimming, markers, escapes and anchoring are tested along
  // with the matching. It has to give exactly one rule.
  const char* line;
  const char* path;
  // No line in the table is negated, so false here means that the pattern did not match.
  bool ignored;
};

class PatternMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(PatternMatch, DecidesTheFolder) {
  const MatchCase& c = GetParam();
  const IgnoreRuleSet set = rules_from(c.line);
  // Without this check a line that wrongly gave no rule would still pass its "false" cases, since
  // an empty set ignores nothing.
  ASSERT_EQ(set.rules.size(), 1U) << c.line;
  EXPECT_EQ(is_ignored(set, c.path).ignored, c.ignored) << "line " << c.line << " path " << c.path;
}

INSTANTIATE_TEST_SUITE_P(
    Table, PatternMatch,
    ::testing::Values(
        // "**/" at the start: any depth
        MatchCase{"**/logs", "logs", true}, MatchCase{"**/logs", "a/b/logs", true},
        MatchCase{"**/logs", "a/logsx", false}, MatchCase{"**/tmp", "x/y/tmp", true},
        // "/**/" in the middle: zero or more folders
        MatchCase{"a/**/b", "a/b", true}, MatchCase{"a/**/b", "a/x/b", true}, MatchCase{"a/**/b", "a/x/y/b", true},
        MatchCase{"a/**/b", "x/a/b", false}, MatchCase{"a/**/b", "a/xb", false},
        // "/**" at the end: everything inside, not the folder itself
        MatchCase{"a/**", "a", false}, MatchCase{"a/**", "a/x", true}, MatchCase{"a/**", "a/x/y", true},
        // "**" elsewhere acts as "*"
        MatchCase{"a**b", "axyb", true}, MatchCase{"a**b", "ab", true}, MatchCase{"a**b", "a/b", false},
        MatchCase{"a/**b", "a/xb", true}, MatchCase{"a/**b", "a/x/b", false},
        MatchCase{"a/***/b", "a/x/b", true}, MatchCase{"a/***/b", "a/x/y/b", false},
        MatchCase{"**", "a/b", true},
        // "*" and "?" stay inside one name
        MatchCase{"foo*", "foo", true}, MatchCase{"foo*", "food", true}, MatchCase{"foo*", "foo/x", false},
        MatchCase{"a?c", "abc", true}, MatchCase{"a?c", "a/c", false}, MatchCase{"a?c", "ac", false},
        // classes
        MatchCase{"[!a-c]x", "dx", true}, MatchCase{"[!a-c]x", "ax", false}, MatchCase{"[^a-c]x", "bx", false},
        MatchCase{"[]a]", "]", true}, MatchCase{"[]a]", "a", true}, MatchCase{"[]a]", "b", false},
        MatchCase{"[a-]", "a", true}, MatchCase{"[a-]", "-", true}, MatchCase{"[a-]", "b", false},
        MatchCase{"[z-a]", "m", false}, MatchCase{"[\\]]", "]", true}, MatchCase{"[a-\\z]", "q", true},
        MatchCase{"x[\\/]y", "x/y", false},
        // a "[" that is never closed, or meets "/", is itself
        MatchCase{"[a", "[a", true}, MatchCase{"[a", "a", false}, MatchCase{"[ab", "[ab", true},
        MatchCase{"[a/b]", "[a/b]", true}, MatchCase{"x[a/b]y", "xay", false},
        MatchCase{"[[:alpha:]]x", "bx", false}, MatchCase{"[[:alpha:]]x", "a]x", true},
        // characters, not bytes
        MatchCase{"caf?", "caf\u00e9", true}, MatchCase{"[\u00e0-\u00ff]", "\u00e9", true},
        // escapes and markers
        MatchCase{"a\\*b", "a*b", true}, MatchCase{"a\\*b", "axb", false}, MatchCase{"\\#x", "#x", true},
        MatchCase{"\\!x", "!x", true}, MatchCase{"foo\\ ", "foo ", true}, MatchCase{"foo\\ ", "foo", false},
        MatchCase{"foo   ", "foo", true}, MatchCase{"  lead", "  lead", true}, MatchCase{"  lead", "lead", false},
        // unanchored: every trailing part; anchored: from the rule's folder
        MatchCase{"build", "build", true}, MatchCase{"build", "src/build", true},
        MatchCase{"build", "a/b/build", true}, MatchCase{"build", "builds", false},
        MatchCase{"build/", "src/build", true}, MatchCase{"/build", "build", true},
        MatchCase{"/build", "src/build", false}, MatchCase{"build/sub", "build/sub", true},
        MatchCase{"build/sub", "x/build/sub", false}, MatchCase{"//foo", "foo", true},
        // case counts
        MatchCase{"Build", "build", false}, MatchCase{"build", "Build", false}));

// --- one line's rule ------------------------------------------------------------------

struct LineCase {
  std::string line;
  // When false, the test stops after the presence check, so the fields below are just fillers in
  // such rows.
  bool gives_rule;
  // The text left once the line's markers and trailing spaces are gone. Escapes further in stay,
  // for the compile step to resolve.
  std::string pattern;
  bool negate;
  bool dir_only;
  // Set by a slash at the start or in the middle; one at the end does not count. "/build/" is
  // anchored, "build//" is not.
  bool anchored;
};

class LineSyntax : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineSyntax, GivesItsRule) {
  const LineCase& c = GetParam();
  // The base and file name are the same for all rows: they do not affect parsing and are expected
  // back unchanged in the rule.
  const auto rule = parse_ignore_line(c.line, "web", ".varnexignore");
  ASSERT_EQ(rule.has_value(), c.gives_rule) << c.line;
  if (!rule) return;
  EXPECT_EQ(rule->pattern, c.pattern);
  EXPECT_EQ(rule->negate, c.negate);
  EXPECT_EQ(rule->dir_only, c.dir_only);
  EXPECT_EQ(rule->anchored, c.anchored);
  EXPECT_EQ(rule->base, "web");
  EXPECT_EQ(rule->file, ".varnexignore");
}

// A leading backslash is dropped only at the very start of the line: "\#x" gives "#x", but "!\#x"
// keeps "\#x" because the "!" came first. Trailing spaces are cut back to an escaped one, so
// "foo\" followed by two spaces keeps the backslash and one space. Lines with nothing left after
// the markers, such as "!/", give no rule.
INSTANTIATE_TEST_SUITE_P(
    Table, LineSyntax,
    ::testing::Values(
        LineCase{"", false, "", false, false, false}, LineCase{"\r", false, "", false, false, false},
        LineCase{"# note", false, "", false, false, false}, LineCase{"    ", false, "", false, false, false},
        LineCase{"!", false, "", false, false, false}, LineCase{"/", false, "", false, false, false},
        LineCase{"///", false, "", false, false, false}, LineCase{"!/", false, "", false, false, false},
        LineCase{"build", true, "build", false, false, false},
        LineCase{"build\r", true, "build", false, false, false},
        LineCase{"!build/", true, "build", true, true, false},
        LineCase{"/build/", true, "build", false, true, true},
        LineCase{"build//", true, "build", false, true, false},
        LineCase{"a/b", true, "a/b", false, false, true},
        LineCase{"//foo", true, "foo", false, false, true},
        LineCase{"\\#x", true, "#x", false, false, false},
        LineCase{"\\!x", true, "!x", false, false, false},
        LineCase{"!\\#x", true, "\\#x", true, false, false},
        LineCase{"foo\\ ", true, "foo\\ ", false, false, false},
        LineCase{"foo\\  ", true, "foo\\ ", false, false, false},
        LineCase{"foo   ", true, "foo", false, false, false},
        LineCase{" lead", true, " lead", false, false, false},
        LineCase{std::string(1024, 'x'), true, std::string(1024, 'x'), false, false, false},
        LineCase{std::string(1025, 'x'), false, "", false, false, false},
        // the limit counts characters, after trimming
        LineCase{[] {
                   std::string s;
                   // This character takes two bytes in UTF-8, so the line is 2048 bytes long but
                   // 1024 characters. A limit counted in bytes would refuse it.
                   for (int i = 0; i < 1024; ++i) s += "\u00e9";
                   return s;
                 }(),
                 true,
                 [] {
                   std::string s;
                   for (int i = 0; i < 1024; ++i) s += "\u00e9";
                   return s;
                 }(),
                 false, false, false},
        LineCase{std::string(1024, 'x') + "   ", true, std::string(1024, 'x'), false, false, false}));

// --- compiled tokens ------------------------------------------------------------------

PatternToken lit(char32_t c) {
  // The kind keeps its default, so the expected tokens are right only as long as a default
  // PatternToken is a literal.
  PatternToken t;
  t.literal = c;
  return t;
}
// For kinds that carry no data of their own, such as Star or Everything.
PatternToken tok(Kind k) {
  PatternToken t;
  t.kind = k;
  return t;
}
// Ranges include both ends and are listed in pattern order. A single character is a range from
// itself to itself, so "[a-]" is written as {a, a}, {-, -}.
PatternToken cls(std::vector<std::pair<char32_t, char32_t>> ranges, bool negated = false) {
  PatternToken t;
  t.kind = Kind::Class;
  t.ranges = std::move(ranges);
  t.negated = negated;
  return t;
}

struct CompileCase {
  // UTF-32, so one element is one character and a class range can compare code points directly.
  std::u32string pattern;
  std::vector<PatternToken> tokens;
};

class Compile : public ::testing::TestWithParam<CompileCase> {};

TEST_P(Compile, GivesTheTokens) {
  EXPECT_EQ(compile_ignore_pattern(GetParam().pattern), GetParam().tokens);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Compile,
    ::testing::Values(
        CompileCase{U"**", {tok(Kind::Everything)}},
        CompileCase{U"***", {tok(Kind::Star)}},
        CompileCase{U"**/x", {tok(Kind::AnyFolders), lit(U'x')}},
        CompileCase{U"**x", {tok(Kind::Star), lit(U'x')}},
        CompileCase{U"a/**", {lit(U'a'), lit(U'/'), tok(Kind::Everything)}},
        CompileCase{U"a/**/b", {lit(U'a'), lit(U'/'), tok(Kind::AnyFolders), lit(U'b')}},
        CompileCase{U"a/**/**/b", {lit(U'a'), lit(U'/'), tok(Kind::AnyFolders), tok(Kind::AnyFolders), lit(U'b')}},
        CompileCase{U"a/***/b", {lit(U'a'), lit(U'/'), tok(Kind::Star), lit(U'/'), lit(U'b')}},
        CompileCase{U"a**b", {lit(U'a'), tok(Kind::Star), lit(U'b')}},
        CompileCase{U"a?", {lit(U'a'), tok(Kind::AnyOne)}},
        CompileCase{U"[!a-c]x", {cls({{U'a', U'c'}}, true), lit(U'x')}},
        CompileCase{U"[]a]", {cls({{U']', U']'}, {U'a', U'a'}})}},
        CompileCase{U"[!]a]", {cls({{U']', U']'}, {U'a', U'a'}}, true)}},
        CompileCase{U"[a-]", {cls({{U'a', U'a'}, {U'-', U'-'}})}},
        CompileCase{U"[\\/]", {cls({{U'/', U'/'}})}},
        CompileCase{U"[a", {lit(U'['), lit(U'a')}},
        CompileCase{U"[!]", {lit(U'['), lit(U'!'), lit(U']')}},
        CompileCase{U"[a/b]", {lit(U'['), lit(U'a'), lit(U'/'), lit(U'b'), lit(U']')}},
        CompileCase{U"[a-/]", {lit(U'['), lit(U'a'), lit(U'-'), lit(U'/'), lit(U']')}},
        CompileCase{U"[a-\\/]", {lit(U'['), lit(U'a'), lit(U'-'), lit(U'/'), lit(U']')}},
        CompileCase{U"a\\", {lit(U'a'), lit(U'\\')}},
        CompileCase{U"\\[x]", {lit(U'['), lit(U'x'), lit(U']')}}));

// --- precedence -----------------------------------------------------------------------

TEST(Precedence, DeeperFolderAndVarnexFileOverride) {
  IgnoreRuleSet set;
  // Added out of order on purpose: the set sorts itself.
  add_ignore_text(set, "!build\n", "src", ".gitignore");
  // The root rule arrives last but sorts ahead of the one from "src". Were the order of adding to
  // decide, "src/build" would come out as ignored.
  add_ignore_text(set, "build\n", "", ".gitignore");
  EXPECT_EQ(verdict_text(set, "src/build"), "kept by src/.gitignore: build");
  EXPECT_EQ(verdict_text(set, "build"), "ignored by .gitignore: build");
  // The negation belongs to "src" and has no say in "lib", so the root rule stands.
  EXPECT_EQ(verdict_text(set, "lib/build"), "ignored by .gitignore: build");

  // With equal folders the file name breaks the tie: .varnexignore sorts after .gitignore and so
  // overrides it, although it was added first here.
  IgnoreRuleSet same_folder;
  add_ignore_text(same_folder, "logs\n", "", ".varnexignore");
  add_ignore_text(same_folder, "!logs\n", "", ".gitignore");
  EXPECT_EQ(verdict_text(same_folder, "logs"), "ignored by .varnexignore: logs");
}

TEST(Precedence, LastMatchingLineOfAFileDecides) {
  // All four lines match "logs-keep", flipping the verdict at each step: ignored, kept, ignored,
  // kept. The third line shows that an earlier "!" does not protect a folder from later lines.
  const IgnoreRuleSet set = rules_from("logs*\n!logs-keep\nlogs-keep/\n!logs-keep\n");
  EXPECT_EQ(verdict_text(set, "logs-keep"), "kept by .gitignore: logs-keep");
  EXPECT_EQ(verdict_text(set, "logs-x"), "ignored by .gitignore: logs*");
  EXPECT_EQ(verdict_text(set, "other"), "none");
}

TEST(Precedence, RulesOnlyApplyBelowTheirFolder) {
  // Paths are judged relative to the base "a". The anchored "/b" therefore matches "a/b" but not
  // "a/x/b", while the plain "a" needs a further folder of that name inside.
  const IgnoreRuleSet set = rules_from("a\n/b\n", "a");
  EXPECT_EQ(verdict_text(set, "a"), "none");     // its own folder
  EXPECT_EQ(verdict_text(set, "ab/a"), "none");  // a folder whose name starts like the base
  EXPECT_EQ(verdict_text(set, "a/a"), "ignored by a/.gitignore: a");
  EXPECT_EQ(verdict_text(set, "a/x/b"), "none");
  EXPECT_EQ(verdict_text(set, "a/b"), "ignored by a/.gitignore: b");
}

TEST(Precedence, RuleOrderSortsByDepthThenUtf16ThenFile) {
  struct R {
    std::string base, file;
  };
  // Shuffled so that neither the order of adding nor a plain byte sort gives the expected list.
  const std::vector<R> added = {
      {"b", ".varnexignore"}, {"a/b", ".gitignore"}, {"\uE000", ".gitignore"}, {"b", ".gitignore"},
      {"", ".varnexignore"},  {"\U00010000", ".gitignore"}, {"a-x", ".gitignore"}, {"", ".gitignore"},
  };
  IgnoreRuleSet set;
  // Two lines per file, the first starting with "x" and the second "y". Finding x before y for
  // every file shows that sorting keeps the line order within a file.
  for (const R& r : added) add_ignore_text(set, "x" + r.base + r.file + "\ny\n", r.base, r.file);
  std::vector<std::string> order;
  // The first letter is enough to tell the two lines apart; the rest of the "x" pattern merely
  // repeats the base and file name.
  for (const auto& rule : set.rules) order.push_back(rule.base + "|" + rule.file + "|" + rule.pattern.substr(0, 1));
  // Depth comes first, so "a/b" is last although it starts with "a". U+10000 sorts before U+E000
  // because in UTF-16 it begins with the unit D800; comparing UTF-8 bytes would swap them.
  const std::vector<std::string> expected = {
      "|.gitignore|x",           "|.gitignore|y",           "|.varnexignore|x",       "|.varnexignore|y",
      "a-x|.gitignore|x",        "a-x|.gitignore|y",        "b|.gitignore|x",         "b|.gitignore|y",
      "b|.varnexignore|x",       "b|.varnexignore|y",       "\U00010000|.gitignore|x", "\U00010000|.gitignore|y",
      "\uE000|.gitignore|x",     "\uE000|.gitignore|y",     "a/b|.gitignore|x",       "a/b|.gitignore|y",
  };
  EXPECT_EQ(order, expected);
}

// --- the budget ---------------------------------------------------------------------

TEST(Budget, FileAfter4990RulesAddsItsFirstTen) {
  IgnoreRuleSet set;
  std::string many;
  // 4990 rules leave room for ten more under the limit of 5000.
  for (int i = 0; i < 4990; ++i) many += fmt::format("r{}\n", i);
  add_ignore_text(set, many, "", ".gitignore");
  ASSERT_EQ(set.rules.size(), 4990U);
  std::string twenty;
  // The comment lines check that only rules use up the budget. If lines were counted, the ten
  // places would be gone after n4.
  for (int i = 0; i < 20; ++i) twenty += fmt::format("# comment\nn{}\n", i);
  add_ignore_text(set, twenty, "sub", ".gitignore");
  ASSERT_EQ(set.rules.size(), 5000U);
  EXPECT_EQ(set.rules.back().pattern, "n9");
  EXPECT_EQ(verdict_text(set, "sub/n9"), "ignored by sub/.gitignore: n9");
  EXPECT_EQ(verdict_text(set, "sub/n10"), "none");
  // A root rule would sort ahead of those from "sub", yet it is dropped: the budget goes to
  // whichever rules are added first, not to those with a certain rank.
  add_ignore_text(set, "late\n", "", ".varnexignore");
  EXPECT_EQ(set.rules.size(), 5000U);
  EXPECT_EQ(verdict_text(set, "late"), "none");
}

// --- decoding ---------------------------------------------------------------------------

TEST(Decoding, ByteOrderMarkAndBadBytes) {
  // The literal is split because a hex escape takes in as many hex digits as follow, and the "b"
  // of "build" is one. A mark left in the text would become part of the first pattern and stop it
  // matching.
  const IgnoreRuleSet bom = rules_from("\xEF\xBB\xBF" "build\n");
  EXPECT_EQ(verdict_text(bom, "build"), "ignored by .gitignore: build");
  // A byte that is not UTF-8 becomes U+FFFD and matches only that.
  const IgnoreRuleSet bad = rules_from("caf\xE9\n");
  ASSERT_EQ(bad.rules.size(), 1U);
  EXPECT_EQ(bad.rules[0].pattern, "caf\uFFFD");
  EXPECT_FALSE(is_ignored(bad, "caf\u00e9").ignored);
  // The last line needs no "\n"; "\r\n" ends lines too.
  const IgnoreRuleSet crlf = rules_from("a\r\nb");
  // Matches only if the "\r" was removed; otherwise it would be part of the pattern.
  EXPECT_EQ(verdict_text(crlf, "a"), "ignored by .gitignore: a");
  EXPECT_EQ(verdict_text(crlf, "b"), "ignored by .gitignore: b");
}

// --- descriptions -----------------------------------------------------------------------

TEST(Describe, FileThenPatternThenSlash) {
  // The leading slash is not shown in the description, while the final one is put back from
  // dir_only.
  const auto root = parse_ignore_line("/build/", "", ".gitignore");
  ASSERT_TRUE(root);
  EXPECT_EQ(describe_ignore_rule(*root), ".gitignore: build/");
  const auto web = parse_ignore_line("dist/", "web", ".varnexignore");
  ASSERT_TRUE(web);
  EXPECT_EQ(describe_ignore_rule(*web), "web/.varnexignore: dist/");
  const auto negated = parse_ignore_line("!keep", "a/b", ".gitignore");
  ASSERT_TRUE(negated);
  EXPECT_EQ(describe_ignore_rule(*negated), "a/b/.gitignore: keep");
}

TEST(Describe, CutTo200Utf16Units) {
  // ".gitignore: " is 12 units.
  const auto plain = parse_ignore_line(std::string(300, 'a'), "", ".gitignore");
  ASSERT_TRUE(plain);
  // 12 + 188 = 200 units, with no sign in the text that it was cut.
  EXPECT_EQ(describe_ignore_rule(*plain), ".gitignore: " + std::string(188, 'a'));

  // 187 + one pair would end at unit 201: the pair's first half stays as U+FFFD.
  const auto pair = parse_ignore_line(std::string(187, 'a') + "\U0001F600" + "zz", "", ".gitignore");
  ASSERT_TRUE(pair);
  // 12 + 187 = 199 leaves one unit. Half a pair has no valid UTF-8 form, so the replacement
  // character fills that place and the text still measures 200 units.
  EXPECT_EQ(describe_ignore_rule(*pair), ".gitignore: " + std::string(187, 'a') + "\uFFFD");

  // A pair that fits whole is kept.
  const auto fits = parse_ignore_line(std::string(186, 'a') + "\U0001F600" + "zz", "", ".gitignore");
  // 12 + 186 + 2 = 200, so the pair ends exactly at the limit and just the "zz" is lost.
  ASSERT_TRUE(fits);
  EXPECT_EQ(describe_ignore_rule(*fits), ".gitignore: " + std::string(186, 'a') + "\U0001F600");
}

TEST(GitAttributesPaths, KeepsOnlyThoseFiles) {
  // The whole last name has to match, with case: "x.gitattributes" merely ends the same way, and
  // in ".gitattributes/x" the name is a folder. The input order is kept.
  EXPECT_EQ(keep_gitattributes_paths({".gitattributes", "docs/.gitattributes", "x.gitattributes",
                                      "docs/.GitAttributes", "a/b/.gitattributes", ".gitattributes/x"}),
            (std::vector<std::string>{".gitattributes", "docs/.gitattributes", "a/b/.gitattributes"}));
}

// --- UTF-16 order ---------------------------------------------------------------------

struct OrderCase {
  std::string a, b;
  // Expected direction as -1, 0 or 1. The result is reduced to its sign before comparing, so
  // compare_utf16 may return any magnitude.
  int sign;
};

class Utf16Order : public ::testing::TestWithParam<OrderCase> {};

TEST_P(Utf16Order, ComparesCodeUnits) {
  const int got = compare_utf16(GetParam().a, GetParam().b);
  EXPECT_EQ((got > 0) - (got < 0), GetParam().sign) << GetParam().a << " vs " << GetParam().b;
  // Swapping the arguments must flip the sign; a comparison that fails this would be unfit for
  // sorting.
  const int back = compare_utf16(GetParam().b, GetParam().a);
  EXPECT_EQ((back > 0) - (back < 0), -GetParam().sign);
}

// Characters above U+FFFF start with a unit from D800 to DBFF. That puts U+10000 after U+D7FF but
// before U+E000 and U+FFFF, unlike code point order.
INSTANTIATE_TEST_SUITE_P(Table, Utf16Order,
                         ::testing::Values(OrderCase{"a", "b", -1}, OrderCase{"B", "a", -1}, OrderCase{"a", "aa", -1},
                                           OrderCase{"aa", "aa", 0}, OrderCase{"", "a", -1},
                                           OrderCase{"x\U00010000", "x\uE000", -1},
                                           OrderCase{"x\U00010000", "x\uFFFF", -1},
                                           OrderCase{"x\uD7FF", "x\U00010000", -1},
                                           OrderCase{"\U00010000", "\U0010FFFF", -1},
                                           OrderCase{"\u00e9", "f", 1}, OrderCase{"a/b", "a-b", 1}));

// --- the memo ---------------------------------------------------------------------------

struct HardCase {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores, and must
  // be unique in the table.
  std::string name;
  std::u32string subject;
};

class AdversarialPattern : public ::testing::TestWithParam<HardCase> {};

TEST_P(AdversarialPattern, EvaluatesEachStateAtMostOnce) {
  // The subjects hold no "b", so the match is bound to fail, but plain backtracking would first
  // try a huge number of ways to share the "a"s among the stars.
  const auto tokens = compile_ignore_pattern(U"*a*a*a*a*a*a*a*b");
  const std::u32string& subject = GetParam().subject;
  MatchMemo memo;
  // Reset once, before all the starts. Later starts then reuse the states found to fail by earlier
  // ones, which is what keeps the total under the bound checked below.
  memo.reset(tokens.size(), subject.size());
  EXPECT_FALSE(match_ignore_pattern(tokens, subject, 0, 0, memo));
  for (std::size_t c = 0; c < subject.size(); ++c) {
    if (subject[c] == U'/') {
      // Tries each trailing part, as an unanchored rule must. If the subject ends in "/", the last
      // start equals its size, so matching has to accept an empty remainder.
      EXPECT_FALSE(match_ignore_pattern(tokens, subject, 0, c + 1, memo));
    }
  }
  // Guards the upper bound: a counter that was not being kept would stay at zero and pass it.
  EXPECT_GT(memo.states_evaluated, 0U);
  // A state is a token position with a subject position, and the +1 on both sides covers the
  // position past the end. With 16 tokens and 10,000 characters that allows 17 * 10,001 = 170,017
  // states.
  EXPECT_LE(memo.states_evaluated, (tokens.size() + 1) * (subject.size() + 1));
}

INSTANTIATE_TEST_SUITE_P(Table, AdversarialPattern,
                         ::testing::Values(HardCase{"FolderOf250", std::u32string(250, U'a')},
                                           HardCase{"Subject10000", std::u32string(10'000, U'a')},
                                           HardCase{"FoldersOf99", [] {
                                                      std::u32string s;
                                                      // 100 folders of 99 letters plus a slash make 10,000
                                                      // characters, so this has the length of the case
                                                      // above but 101 starting points.
                                                      for (int i = 0; i < 100; ++i) s += std::u32string(99, U'a') + U"/";
                                                      return s;
                                                    }()}),
                         [](const auto& param_info) { return param_info.param.name; });

TEST(AdversarialPattern, ThroughTheRuleSet) {
  const IgnoreRuleSet set = rules_from("*a*a*a*a*a*a*a*b\n**/**/**/**/**/**/x\n");
  const std::string folder(250, 'a');
  EXPECT_FALSE(is_ignored(set, "src/" + folder).ignored);
  EXPECT_FALSE(is_ignored(set, folder + "/" + folder + "/" + folder).ignored);
  // Here the last folder does end in "b", which shows that the two results above come from real
  // mismatches and not from a search given up early.
  EXPECT_TRUE(is_ignored(set, folder + "/" + folder + "b").ignored);
}

// --- reading ignore files ------------------------------------------------------------------

class IgnoreFile : public ::testing::Test {
 protected:
  // Binary mode keeps the byte count exact, which the size test depends on. Writing to a name
  // again replaces the old content.
  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
  }
  // The loader gets an open folder and a name to look up in it. The descriptor stays with this
  // function, which closes it after the load.
  IgnoreRuleSet load(const std::string& name = ".gitignore") {
    IgnoreRuleSet set;
    const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so does not compile in
    // a function that returns one.
    EXPECT_GE(fd, 0);
    load_ignore_file(set, fd, name, "");
    ::close(fd);
    return set;
  }
  // "build\n" followed by comment lines up to exactly `size` bytes.
  static std::string padded(std::size_t size) {
    // The loop adds 50-byte lines while more than 50 bytes are missing, so 1 to 50 remain for the
    // last comment, which has no "\n". For 262,144 that is 5242 full lines and a last one of 38
    // bytes. The size must be above 6, the length of the first line, or the subtraction wraps
    // around.
    std::string text = "build\n";
    while (text.size() + 50 < size) text += "#" + std::string(48, 'x') + "\n";
    text += "#" + std::string(size - text.size() - 1, 'x');
    EXPECT_EQ(text.size(), size);
    return text;
  }
  testing_support::TempDir dir;
};

TEST_F(IgnoreFile, SizeLimitIsInclusive) {
  write(".gitignore", padded(262'144));
  EXPECT_EQ(load().rules.size(), 1U);
  // One byte over the limit drops the whole file. "build" is its first line, so reading just the
  // allowed part would still give one rule.
  write(".gitignore", padded(262'145));
  EXPECT_EQ(load().rules.size(), 0U);
}

TEST_F(IgnoreFile, LinksFoldersAndMissingFilesArePassedOver) {
  // The link's target is a valid ignore file, so zero rules must come from refusing the link and
  // not from its content. The last check loads the same file by its own name to prove it.
  write("real", "build\n");
  std::filesystem::create_symlink("real", dir / ".gitignore");
  EXPECT_EQ(load().rules.size(), 0U);
  std::filesystem::create_directory(dir / ".varnexignore");
  EXPECT_EQ(load(".varnexignore").rules.size(), 0U);
  EXPECT_EQ(load("missing").rules.size(), 0U);
  EXPECT_EQ(load("real").rules.size(), 1U);
}

TEST_F(IgnoreFile, FifoDoesNotStallTheLoad) {
  const auto fifo = dir / ".gitignore";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO to read normally blocks until a writer appears, so the load runs on its own
  // thread and the test can give up waiting.
  auto loaded = std::async(std::launch::async, [this] { return load().rules.size(); });
  if (loaded.wait_for(10s) != std::future_status::ready) {
    // Release the stalled reader so the test can end.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    // A non-blocking open for writing fails when no reader has the FIFO open, hence the check. The
    // release matters because the future from std::async waits for its thread when destroyed:
    // without it, FAIL would return into an endless wait.
    if (writer >= 0) ::close(writer);
    FAIL() << "loading a FIFO named .gitignore waited for a writer";
  }
  EXPECT_EQ(loaded.get(), 0U);
}

}  // namespace
}  // namespace varnex::collect_ignore
