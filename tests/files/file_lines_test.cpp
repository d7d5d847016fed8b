// The line reader: lines cut at line feeds whatever the blocks they arrive
// in, and a real file read through it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "files/file_lines.hpp"

namespace varnex {
namespace {

using Lines = std::vector<std::pair<std::string, bool>>;

// Copies each line into a string of its own but holds the list by reference, so the list must
// outlive the sink.
LineSink collect(Lines& into) {
  return [&into](std::string_view line, bool unterminated) -> Result<void> {
    into.emplace_back(std::string(line), unterminated);
    return {};
  };
}

TEST(LineSplitter, CutsAtLineFeedsWhateverTheBlocks) {
  struct Case {
    const char* name;
    std::string text;
    Lines lines;
  };
  // Longer than the 4096-byte blocks and shorter than the largest one, so the same line is tried
  // both pieced together and whole.
  const std::string longer(70'000, 'y');
  const std::vector<Case> cases = {
      {"empty text", "", {}},
      {"one line with its line feed", "a\n", {{"a", false}}},
      {"no line feed at the end", "a\nbc", {{"a", false}, {"bc", true}}},
      {"only a last line", "abc", {{"abc", true}}},
      {"empty lines stay lines", "\n\na\n\n", {{"", false}, {"", false}, {"a", false}, {"", false}}},
      {"carriage returns are left to the caller", "a\r\nb\r\n\r", {{"a\r", false}, {"b\r", false}, {"\r", true}}},
      {"a line longer than a block", "s\n" + longer + "\nt", {{"s", false}, {longer, false}, {"t", true}}},
  };
  // One block, blocks of a few bytes, and one byte at a time: the same lines.
  for (const std::size_t block : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{4096}, std::size_t{1} << 20}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", blocks of " + std::to_string(block));
      Lines got;
      LineSplitter lines(collect(got));
      // The last block may be shorter, as substr stops at the end: "a\nbc" in blocks of 3 arrives
      // as "a\nb" and "c". An empty text feeds nothing, and only finish is called.
      for (std::size_t at = 0; at < c.text.size(); at += block) {
        ASSERT_TRUE(lines.feed(std::string_view(c.text).substr(at, block)));
      }
      // The end of the text is known only here: "bc" without a line feed is handed over now and
      // marked unterminated, while a text that ended in a line feed gives nothing more.
      ASSERT_TRUE(lines.finish());
      EXPECT_EQ(got, c.lines);
    }
  }
}

TEST(LineSplitter, AFailingSinkStopsTheLines) {
  Lines got;
  LineSplitter lines([&got](std::string_view line, bool unterminated) -> Result<void> {
    if (line == "stop") return fail(AppError::io("stopped"));
    got.emplace_back(std::string(line), unterminated);
    return {};
  });
  // All three lines arrive in one block, so the splitter has to leave the loop part way: "a" is
  // delivered, "stop" fails, and "b" must not follow. The sink's own error becomes the result of
  // feed.
  auto fed = lines.feed("a\nstop\nb\n");
  ASSERT_FALSE(fed);
  EXPECT_EQ(fed.error().text(), "stopped");
  EXPECT_EQ(got, (Lines{{"a", false}}));
}

TEST(FileLines, ReadsAFileAndRefusesWhatIsNoFile) {
  testing_support::TempDir dir;
  const std::string longer(200'000, 'z');
  // The middle line is 200,000 bytes long and the last has no line feed, so it must come back
  // marked as unterminated.
  testing_support::put(dir.path() / "log", "one\n" + longer + "\ntorn");
  Lines got;
  ASSERT_TRUE(read_file_lines(dir.path() / "log", collect(got)));
  EXPECT_EQ(got, (Lines{{"one", false}, {longer, false}, {"torn", true}}));

  // A FIFO answers at once, named, instead of blocking the reader.
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  // Emptied once, so the last check covers both refusals: neither the FIFO nor the missing file
  // may hand over a line.
  got.clear();
  auto fifo = read_file_lines(dir.path() / "fifo", collect(got));
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error().text(), "fifo is a FIFO, not a regular file");
  auto missing = read_file_lines(dir.path() / "missing", collect(got));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::Io);
  EXPECT_TRUE(got.empty());
}

}  // namespace
}  // namespace varnex
