/*
 * Pins down two text steps behind a test run: finding the passed and failed counts in a runner's
 * output, and turning output bytes into valid UTF-8. Both are plain functions of their input, so
 * each test is a table of inputs with the expected result and shares no state.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "test_runs/test_runs.hpp"
#include "util/unicode.hpp"

namespace varnex::test_runs {
namespace {

using std::nullopt;

struct CountCase {
  const char* name;
  std::string output;
  // nullopt means that no such count was found, which is not the same as a count of zero.
  std::optional<std::uint32_t> passed;
  std::optional<std::uint32_t> failed;
};

TEST(ParseTestCounts, RealRunnerOutputsAndTheTraps) {
  // The search goes from the last line upwards through at most five lines and stops at the first
  // one with a count. In the jest row "Test Suites" is fifth from the end and "Tests" fourth, so 2
  // failed and 5 passed win over 1 failed.
  const CountCase cases[] = {
      {"pytest summary", "collected 13 items\n\ntests/test_a.py ...F\n==== 3 failed, 10 passed in 0.52s ====\n", 10, 3},
      {"pytest all passed", "============================== 7 passed in 0.03s ===============================\n", 7,
       nullopt},
      {"jest summary", "Test Suites: 1 failed, 1 total\nTests:       2 failed, 5 passed, 7 total\nSnapshots:   0 total\n"
                       "Time:        1.2 s\nRan all test suites.\n",
       5, 2},
      {"node --test counts with the info sign only", "ℹ tests 5\nℹ suites 0\nℹ pass 5\nℹ fail 0\nℹ duration_ms 40\n",
       nullopt, nullopt},
      {"failed alone", "4 failed\n", nullopt, 4},
      {"sixth line from the end is not searched", "3 passed\na\nb\nc\nd\ne\n", nullopt, nullopt},
      {"fifth line from the end is", "3 passed\nb\nc\nd\ne\n", 3, nullopt},
      {"blank lines count among the five", "3 passed\n\n\n\n\n\n", nullopt, nullopt},
      {"no empty last line after the final break", "3 passed\na\nb\nc\nd\n", 3, nullopt},
      {"carriage returns end lines", "1 failed, 2 passed\r\nx\r\n", 2, 1},
      {"case matters", "5 PASSED\n", nullopt, nullopt},
      {"minus is refused", "-1 passed\n", nullopt, nullopt},
      {"one plus is allowed", "+5 passed\n", 5, nullopt},
      {"two pluses are not", "++5 passed\n", nullopt, nullopt},
      {"largest 32-bit count", "4294967295 passed\n", 4294967295U, nullopt},
      {"past 32 bits", "4294967296 passed\n", nullopt, nullopt},
      {"later pair in a line wins", "1 passed 2 passed\n", 2, nullopt},
      {"nearest line wins over a fuller one", "9 failed, 9 passed\n1 passed\n", 1, nullopt},
      {"commas and Unicode spaces split", "2\u00a0failed,3\u3000passed\n", 3, 2},
      {"a comma glued to the word is a split", "3 passed,\n", 3, nullopt},
      {"a word glued to the number is not", "3passed\n", nullopt, nullopt},
      {"empty output", "", nullopt, nullopt},
  };
  for (const auto& c : cases) {
    const TestCounts got = parse_test_counts(c.output);
    // Passed and failed are checked apart, since a line may give one without the other.
    EXPECT_EQ(got.passed, c.passed) << c.name;
    EXPECT_EQ(got.failed, c.failed) << c.name;
  }
}

TEST(OutputDecoding, InvalidBytesBecomeOneReplacementPerMaximalSubpart) {
  // As TextDecoder("utf-8") decodes: a truncated sequence is one U+FFFD, a
  // stray continuation byte is one each, an over-long or surrogate form is
  // one per byte.
  struct Case {
    std::string bytes;
    std::string text;
  };
  // The first literal is split because "b" is a hex digit: written in one piece, it would be read
  // as part of the \x82 escape.
  const Case cases[] = {
      {"a\xE2\x82" "b", "a\uFFFD" "b"},
      {"\x80\x80", "\uFFFD\uFFFD"},
      {"\xC0\xAF", "\uFFFD\uFFFD"},
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
      {"\xF0\x9F\x98", "\uFFFD"},
      {"ok \xF0\x9F\x98\x80", "ok \U0001F600"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.bytes), c.text) << c.text;
}

}  // namespace
}  // namespace varnex::test_runs
