// The whole-file readers against real files, links, FIFOs and folders.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.hpp"
#include "files/file_read.hpp"

namespace varnex {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// Each test gets a folder of its own with one entry of each kind, so a test may add files without
// affecting the others.
class FileRead : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(dir / "ten.txt", std::ios::binary) << "0123456789";
    std::ofstream(dir / "empty.txt", std::ios::binary);
    fs::create_symlink(dir / "ten.txt", dir / "link.txt");
    fs::create_directory(dir / "folder");
    // A fatal failure during set-up keeps the test body from running on a half-made folder.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  }
  TempDir dir;
};

TEST_F(FileRead, BoundedReadsByCapLinksAndKind) {
  struct Case {
    const char* name;
    std::uint64_t cap;
    FinalLink links;
    BoundedReadStatus status;
    const char* bytes;
  };
  // The cap is inclusive: ten bytes fit a cap of 10 and are too large for 9, and an empty file
  // fits even a cap of 0. Links matter only for the final name, where Refuse makes the file
  // unavailable and Follow reads what it points to.
  const Case cases[] = {
      {"ten.txt", 10, FinalLink::Refuse, BoundedReadStatus::Read, "0123456789"},
      {"ten.txt", 9, FinalLink::Refuse, BoundedReadStatus::TooLarge, ""},
      {"ten.txt", 0, FinalLink::Refuse, BoundedReadStatus::TooLarge, ""},
      {"empty.txt", 0, FinalLink::Refuse, BoundedReadStatus::Read, ""},
      {"link.txt", 10, FinalLink::Refuse, BoundedReadStatus::Unavailable, ""},
      {"link.txt", 10, FinalLink::Follow, BoundedReadStatus::Read, "0123456789"},
      {"folder", 10, FinalLink::Follow, BoundedReadStatus::Unavailable, ""},
      {"fifo", 10, FinalLink::Follow, BoundedReadStatus::Unavailable, ""},  // never blocks
      {"missing", 10, FinalLink::Follow, BoundedReadStatus::Unavailable, ""},
  };
  for (const auto& c : cases) {
    const BoundedRead read = read_bounded_file(dir / c.name, c.cap, c.links);
    EXPECT_EQ(read.status, c.status) << c.name << " cap " << c.cap;
    // Any status but Read comes with no bytes, so a file that is too large does not hand over a
    // cut-off part.
    EXPECT_EQ(read.bytes, c.bytes) << c.name << " cap " << c.cap;
  }
}

TEST_F(FileRead, BoundedRegularFileKeepsOneByteOverTheCapAndNamesTheFile) {
  // The last argument decides about a link at the final name: with true, as here, link.txt is
  // refused below.
  auto whole = read_bounded_regular_file(dir / "ten.txt", 10, true);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->bytes, "0123456789");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "ten.txt").c_str(), &st), 0);
  // Device and inode together identify the file that was read, which lets a caller find out
  // whether a path still leads to it.
  EXPECT_EQ(whole->inode, st.st_ino);
  EXPECT_EQ(whole->device, st.st_dev);

  auto over = read_bounded_regular_file(dir / "ten.txt", 4, true);
  ASSERT_TRUE(over);
  EXPECT_EQ(over->bytes, "01234");  // cap + 1: the caller sees it is larger

  auto link = read_bounded_regular_file(dir / "link.txt", 10, true);
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().reason, BoundedReadFailure::System);
  // ELOOP is the system's answer when a link is opened with links forbidden, so this is a refusal
  // at opening and not a judgement on the file's kind.
  EXPECT_EQ(link.error().error, ELOOP);
  for (const char* name : {"fifo", "folder"}) {
    auto other = read_bounded_regular_file(dir / name, 10, false);
    ASSERT_FALSE(other) << name;
    EXPECT_EQ(other.error().reason, BoundedReadFailure::NotRegular) << name;
  }
}

// Three outcomes are kept apart: a regular file gives its text, another kind gives success without
// a text, and a missing file is an error.
TEST_F(FileRead, RegularFileReadsWholeAndGivesNoneForOtherKinds) {
  auto ten = read_regular_file(dir / "link.txt");
  ASSERT_TRUE(ten);
  // The "?" stands in for a missing text, so an empty file, checked next, cannot be confused with
  // no text at all.
  EXPECT_EQ(ten->value_or("?"), "0123456789");
  auto empty = read_regular_file(dir / "empty.txt");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->value_or("?"), "");
  for (const char* name : {"fifo", "folder"}) {
    auto other = read_regular_file(dir / name);
    ASSERT_TRUE(other) << name;
    EXPECT_FALSE(other->has_value()) << name;
  }
  EXPECT_FALSE(read_regular_file(dir / "missing"));
}

// The blocked read opens, refuses and names exactly as the whole read does,
// and hands over every byte of a file several blocks long, in order.
TEST_F(FileRead, ABlockedReadAgreesWithTheWholeRead) {
  std::string large(200'000, '\0');
  // The pattern repeats every 23 bytes, which does not divide a power of two. Blocks of 4096
  // bytes, for example, each start two letters further on, so swapped or repeated blocks change
  // the joined text.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('a' + i % 23);
  std::ofstream(dir / "large.bin", std::ios::binary) << large;
  struct Case {
    const char* name;
    std::uint64_t cap;
  };
  // large.bin is tried at exactly its size and at one byte less, so the cap is tested on a file of
  // several blocks too.
  const Case cases[] = {{"ten.txt", 10},    {"ten.txt", 9},  {"empty.txt", 0}, {"link.txt", 10},
                        {"large.bin", 200'000}, {"large.bin", 199'999}, {"folder", 10}, {"fifo", 10},
                        {"missing", 10}};
  for (const auto& c : cases) {
    const auto whole = read_capped_file(dir / c.name, c.cap);
    std::string joined;
    std::size_t blocks = 0;
    const auto blocked = read_capped_file_in_blocks(dir / c.name, c.cap, [&](std::string_view block) -> Result<void> {
      joined.append(block);
      ++blocks;
      return {};
    });
    // Stops here on disagreement, because the branches below read either a value or an error from
    // both results.
    ASSERT_EQ(blocked.has_value(), whole.has_value()) << c.name << " cap " << c.cap;
    if (whole) {
      EXPECT_EQ(joined, *whole) << c.name;
    } else {
      EXPECT_EQ(blocked.error().text(), whole.error().text()) << c.name << " cap " << c.cap;
      // Holds for large.bin with a cap of 199,999 as well: the size is judged before the first
      // block is handed over, so a taker never has to undo a partial copy.
      EXPECT_EQ(blocks, 0u) << c.name << ": refused before anything was read";
    }
  }

  // What the taker fails with stops the read and is the answer.
  std::size_t taken = 0;
  const auto stopped = read_capped_file_in_blocks(dir / "large.bin", 200'000, [&](std::string_view) -> Result<void> {
    ++taken;
    return fail(AppError::io("disk full"));
  });
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().text(), "disk full");
  // One call only: after the failure the remaining blocks are not offered.
  EXPECT_EQ(taken, 1u);
}

}  // namespace
}  // namespace varnex
