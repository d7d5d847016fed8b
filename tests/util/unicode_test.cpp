/*
 * Exercises the UTF-8 helpers with hand-written byte sequences: lossy decoding, validation,
 * counting, trimming and encoding. Results are cross-checked where possible: validity against
 * whether lossy decoding changed the text, encoding against decoding, and the piecewise checker
 * against is_valid_utf8 on the whole text. Inputs are spelled as bytes so that ill-formed
 * sequences can be written at all.
 */
#include <gtest/gtest.h>

#include "util/unicode.hpp"

namespace varnex {
namespace {

constexpr const char* R = "\xEF\xBF\xBD";  // U+FFFD

// A cut-off but so far legal prefix counts as one fault, while a byte that cannot follow its lead
// ends the fault before it. So E2 82 at the end gives one replacement, but E0 80 AF gives three,
// since 80 is not allowed after E0 and neither 80 nor AF can start a sequence.
TEST(Utf8Lossy, EachMaximalIllFormedSubpartBecomesOneReplacement) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  // Literals are split where a hex digit follows an escape, because "\xC2b" would read the b as
  // part of the escape. In the mixed example F1 80 80, E1 80 and C2 give one replacement each,
  // then the stray 80, 80 and BF one each. The NUL row passes its length, or the string would end
  // at the NUL.
  const std::vector<Case> cases = {
      {"well-formed text unchanged", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"lone continuation byte", "a\x80z", std::string("a") + R + "z"},
      {"truncated at the end", "a\xE2\x82", std::string("a") + R},
      {"truncated before ASCII", "\xF0\x9F\x98z", std::string(R) + "z"},
      {"overlong two-byte form: each byte", "\xC0\xAF", std::string(R) + R},
      {"overlong three-byte form: second byte out of range", "\xE0\x80\xAF", std::string(R) + R + R},
      {"surrogate", "\xED\xA0\x80", std::string(R) + R + R},
      {"above U+10FFFF", "\xF4\x90\x80\x80", std::string(R) + R + R + R},
      {"bytes that never start a sequence", "\xF5\xFF", std::string(R) + R},
      {"the standard's mixed example", "a\xF1\x80\x80\xE1\x80\xC2" "b\x80" "c\x80\xBF" "d",
       std::string("a") + R + R + R + "b" + R + "c" + R + R + "d"},
      {"NUL is a character", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.input), c.expected) << c.name;
    // Decoding changes a text only when some part is ill-formed, so equality with the expected
    // output doubles as the expected validity.
    EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected) << c.name;
    // Counting agrees with what the decoding gives.
    EXPECT_EQ(count_scalar_values(c.input), count_scalar_values(c.expected)) << c.name;
  }
}

TEST(Utf8Validity, IsFoundAtEveryOffsetOfLongAsciiRuns) {
  // The check skips ASCII a word at a time: a fault or a character at any
  // offset around those words must still be seen.
  for (std::size_t offset = 0; offset < 20; ++offset) {
    const std::string before(offset, 'x');
    const std::string after(11, 'y');
    for (const char* bad : {"\x80", "\xC3", "\xE2\x82", "\xED\xA0\x80", "\xFF"}) {
      // With the y run behind it, an unfinished sequence is broken by ASCII; without it, the input
      // simply runs out. These are separate ways to fail.
      EXPECT_FALSE(is_valid_utf8(before + bad + after)) << offset << " " << bad;
      EXPECT_FALSE(is_valid_utf8(before + bad)) << offset << " at the end";
    }
    EXPECT_TRUE(is_valid_utf8(before + "\xF0\x9F\x98\x80" + after)) << offset;
    EXPECT_TRUE(is_valid_utf8(before + "\xC3\xA9")) << offset;
  }
}

TEST(CountScalarValues, CountsCharactersNotBytes) {
  EXPECT_EQ(count_scalar_values(""), 0u);
  EXPECT_EQ(count_scalar_values("abc"), 3u);
  EXPECT_EQ(count_scalar_values("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), 3u);
  EXPECT_EQ(count_scalar_values(std::string(4000, 'x') + "\xC3\xA9"), 4001u);
}

TEST(TrimUnicodeWhiteSpace, TrimsTheWhiteSpaceSetOnly) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  // The sets' edges are pinned closely: hair space E2 80 8A is trimmed, while zero-width space E2
  // 80 8B, one code point later, is kept.
  const std::vector<Case> cases = {
      {"ASCII blanks", " \t\n\v\f\rcode \r\n", "code"},
      {"next line and no-break space", "\xC2\x85\xC2\xA0" "code\xC2\xA0", "code"},
      {"ogham, en quad to hair space", "\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A" "code", "code"},
      {"line and paragraph separators", "code\xE2\x80\xA8\xE2\x80\xA9", "code"},
      {"narrow no-break, math and ideographic space", "\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80" "code", "code"},
      {"inner white space stays", "  a b\xC2\xA0" "c  ", "a b\xC2\xA0" "c"},
      {"zero-width space is not white space", "\xE2\x80\x8B" "code", "\xE2\x80\x8B" "code"},
      {"byte order mark is not white space", "code\xEF\xBB\xBF", "code\xEF\xBB\xBF"},
      {"mongolian vowel separator is not white space", "\xE1\xA0\x8E" "code", "\xE1\xA0\x8E" "code"},
      {"only white space", " \xE3\x80\x80\t", ""},
      {"empty", "", ""},
      {"ill-formed bytes stop the trim", " \xFF ", "\xFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode_white_space(c.input), c.expected) << c.name;
}

TEST(AppendUtf8, EncodesEveryLength) {
  std::string out;
  // One character for each encoded length from one to four bytes, then the highest code point,
  // U+10FFFF.
  for (char32_t c : {U'A', U'\u00E9', U'\u20AC', U'\U0001F600', U'\U0010FFFF'}) append_utf8(out, c);
  EXPECT_EQ(out, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF");
  // decode_utf8_at has to advance pos itself, as nothing else in the loop does. Its result is
  // dereferenced unchecked because out was compared with well-formed bytes just above.
  std::size_t pos = 0;
  std::u32string back;
  while (pos < out.size()) back += *decode_utf8_at(out, pos);
  EXPECT_EQ(back, U"A\u00E9\u20AC\U0001F600\U0010FFFF");
}

}  // namespace
}  // namespace varnex

namespace varnex {
namespace {

// A text checked in pieces, split anywhere (inside a character too), is
// judged as the whole text is.
TEST(Utf8Pieces, JudgeATextSplitAnywhereAsTheWholeText) {
  const std::string texts[] = {
      "plain ascii",
      "caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x98\x80 end",
      "\xF0\x9F\x98\x80",
      "ends inside \xE2\x9C",          // unfinished at the end
      "lone \x80 continuation",
      "overlong \xC0\xAF",
      "surrogate \xED\xA0\x80",
      "cut \xE2\x9C then ascii",       // a lead whose sequence a later piece breaks
      "\xFF",
      "",
  };
  for (const std::string& text : texts) {
    const bool whole = is_valid_utf8(text);
    for (std::size_t first = 0; first <= text.size(); ++first) {
      // second starts at first and may reach the end, so empty pieces occur in each of the three
      // places. For the four-byte text this makes 15 splits, among them F0, 9F 98, 80, where one
      // character spans all three pieces.
      for (std::size_t second = first; second <= text.size(); ++second) {
        // A new checker for each split, so no unfinished sequence carries over from the previous
        // one.
        Utf8Pieces pieces;
        pieces.add(std::string_view(text).substr(0, first));
        pieces.add(std::string_view(text).substr(first, second - first));
        pieces.add(std::string_view(text).substr(second));
        // A text ending inside a character can only be judged here: add cannot know that no
        // further piece will complete it.
        EXPECT_EQ(pieces.finish(), whole) << '"' << text << "\" split at " << first << " and " << second;
      }
    }
  }
}

}  // namespace
}  // namespace varnex
