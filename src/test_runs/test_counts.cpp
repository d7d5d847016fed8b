/*
 * Reads pass and fail counts from the tail of a test run's output. The text is cut into lines, the
 * last few are scanned from the end backwards, and the first line that yields a count settles the
 * result.
 */
#include <charconv>
#include <vector>

#include "test_runs/test_runs.hpp"
#include "util/unicode.hpp"

namespace varnex::test_runs {
namespace {

// Lines split at "\n", a "\r" before it dropped; a final line break ends
// the last line rather than opening an empty one.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Decimal digits after at most one "+", within 32 bits.
std::optional<std::uint32_t> read_count(std::string_view token) {
  // from_chars takes no plus sign, so one is removed here; "++5" still fails.
  if (!token.empty() && token.front() == '+') token.remove_prefix(1);
  if (token.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  // The whole token must be digits that fit: "3x" stops early and 4294967296 is out of range, so
  // both give nothing.
  if (ec != std::errc() || end != token.data() + token.size()) return std::nullopt;
  return value;
}

}  // namespace

TestCounts parse_test_counts(std::string_view output) {
  const auto lines = split_lines(output);
  const std::size_t searched = std::min(lines.size(), kCountLines);
  for (std::size_t back = 1; back <= searched; ++back) {
    const auto tokens = split_unicode_words(lines[lines.size() - back], U",");
    TestCounts counts;
    // Each token is read together with its successor: 2, failed, 5, passed gives failed 2 and
    // passed 5. A later pair of the same kind on the line replaces the earlier one.
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
      const bool is_passed = tokens[i + 1] == "passed";
      if (!is_passed && tokens[i + 1] != "failed") continue;
      const auto value = read_count(tokens[i]);
      if (!value) continue;
      (is_passed ? counts.passed : counts.failed) = value;
    }
    // A line with only "7 passed" leaves failed unset rather than zero, and earlier lines are not
    // consulted for it.
    if (counts.passed || counts.failed) return counts;
  }
  return {};
}

}  // namespace varnex::test_runs
