// The batch reader against real files, links, FIFOs and folders: what it
// cannot vouch for as a whole file must come back unread.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/ci.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "files/file_batch_read.hpp"
#include "files/folder_listing.hpp"

namespace varnex {
namespace {

namespace fs = std::filesystem;
using testing_support::put;
using testing_support::TempDir;

TEST(FileBatchRead, TakesOnlyWholeNonEmptyFiles) {
  // Gives nothing where the system has no submission ring, so the result has to be tested before
  // any use.
  auto reader = FileBatchReader::open();
  if (!reader) VARNEX_SKIP_UNLESS_CI("this system offers no submission ring; callers read every file the checked way");
  TempDir dir;
  // One byte less than a slot is the longest text that can come back. A read that fills the slot
  // cannot tell a file of exactly that size from a longer one, so full.txt is refused like
  // large.txt.
  const std::string almost_full(FileBatchReader::kSlotBytes - 1, 'a');
  put(dir / "ten.txt", "0123456789");
  put(dir / "empty.txt", "");
  put(dir / "almost.txt", almost_full);
  put(dir / "full.txt", std::string(FileBatchReader::kSlotBytes, 'b'));
  put(dir / "large.txt", std::string(3 * FileBatchReader::kSlotBytes, 'c'));
  fs::create_symlink("ten.txt", dir / "link.txt");
  fs::create_directory(dir / "folder");
  put(dir / "folder" / "inner.txt", "inner");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // A FIFO with a writer and bytes waiting is still no file.
  const int fifo_writer = ::open((dir / "fifo").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(fifo_writer, 0);
  ASSERT_EQ(::write(fifo_writer, "piped", 5), 5);
  // Names are looked up relative to a folder descriptor, so both descriptors must stay open until
  // the read is over.
  const UniqueFd root(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY));
  const UniqueFd folder(::open((dir / "folder").c_str(), O_RDONLY | O_DIRECTORY));

  struct Case {
    int folder_fd;
    const char* name;
    std::optional<std::string> text;
  };
  const std::vector<Case> cases = {
      {root.get(), "ten.txt", "0123456789"},
      {root.get(), "empty.txt", std::nullopt},  // empty, or a device that gave nothing
      {root.get(), "almost.txt", almost_full},
      {root.get(), "full.txt", std::nullopt},  // more may follow
      {root.get(), "large.txt", std::nullopt},
      {root.get(), "link.txt", std::nullopt},  // a link, even to a file beside it
      {root.get(), "folder", std::nullopt},
      {folder.get(), "inner.txt", "inner"},
      {root.get(), "fifo", std::nullopt},
      {root.get(), "missing.txt", std::nullopt},
      {-1, "ten.txt", std::nullopt},  // no folder
  };
  std::vector<FileInFolder> files;
  for (const auto& c : cases) files.push_back({c.folder_fd, c.name});
  // Filled beforehand so that a refused file whose slot is merely left alone fails the test: the
  // reader has to clear it.
  std::vector<std::optional<std::string>> texts(cases.size(), std::string("stale"));
  reader->read(files, texts);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(texts[i], cases[i].text);
  }
  // Nothing of the FIFO was taken.
  std::array<char, 8> left{};
  // All five bytes are still waiting. Had the reader taken them, this non-blocking read would
  // return an error at once instead of hanging.
  EXPECT_EQ(::read(fifo_writer, left.data(), left.size()), 5);
  ::close(fifo_writer);
}

TEST(FileBatchRead, FullBatchesOneAfterAnotherEachReadTheirOwnFiles) {
  auto reader = FileBatchReader::open();
  if (!reader) VARNEX_SKIP_UNLESS_CI("this system offers no submission ring");
  TempDir dir;
  constexpr std::size_t kFiles = 3 * FileBatchReader::kBatch;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < kFiles; ++i) {
    names.push_back("f" + std::to_string(i));
    // File i holds i + 1 copies of a letter that repeats every 26 files. f1 and f27 are both made
    // of 'b' but have 2 and 28 bytes, so a text delivered to the wrong file is noticed.
    put(dir / names.back(), std::string(i + 1, static_cast<char>('a' + i % 26)));
  }
  const UniqueFd root(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY));
  for (std::size_t first = 0; first < kFiles; first += FileBatchReader::kBatch) {
    std::vector<FileInFolder> files;
    // The entries point into the strings of names, which must not grow or move until the read
    // returns.
    for (std::size_t i = first; i < first + FileBatchReader::kBatch; ++i) files.push_back({root.get(), names[i].c_str()});
    std::vector<std::optional<std::string>> texts(files.size());
    reader->read(files, texts);
    // Results are indexed from 0 in each batch, so file i is found at i - first. Texts left from
    // the batch before would show here.
    for (std::size_t i = first; i < first + FileBatchReader::kBatch; ++i) {
      EXPECT_EQ(texts[i - first], std::string(i + 1, static_cast<char>('a' + i % 26))) << names[i];
    }
  }
  // No descriptor is left open in the process.
  const auto open_before = std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  // The same file fills the whole batch, so a leak of one descriptor per file would raise the
  // count by kBatch.
  std::vector<FileInFolder> files(FileBatchReader::kBatch, FileInFolder{root.get(), "f0"});
  std::vector<std::optional<std::string>> texts(files.size());
  reader->read(files, texts);
  EXPECT_EQ(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()), open_before);
}

}  // namespace
}  // namespace varnex
