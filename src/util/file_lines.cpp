/*
 * Cuts a file read in blocks into lines and hands each to a sink without its line feed. A line
 * lying whole inside one block is passed as a view into that block; only one that spans blocks is
 * gathered in pending_. finish() must follow the last block, or a final line without a line feed
 * is lost.
 */
#include "util/file_lines.hpp"

#include <fcntl.h>

#include <cstdint>
#include <limits>

#include "util/file_read.hpp"

namespace varnex {

Result<void> LineSplitter::feed(std::string_view block) {
  while (!block.empty()) {
    const std::size_t lf = block.find('\n');
    if (lf == std::string_view::npos) {
      // With blocks "ab\ncd" and "e\n", "ab" goes out directly, "cd" waits here, and "cde" follows
      // from pending_.
      pending_.append(block);
      return {};
    }
    Result<void> taken;
    if (pending_.empty()) {
      taken = take_(block.substr(0, lf), false);
    } else {
      pending_.append(block.substr(0, lf));
      taken = take_(pending_, false);
      pending_.clear();
    }
    if (!taken) return taken;
    block.remove_prefix(lf + 1);
  }
  return {};
}

Result<void> LineSplitter::finish() {
  if (pending_.empty()) return {};
  auto taken = take_(pending_, true);
  pending_.clear();
  return taken;
}

Result<void> read_file_lines(const std::filesystem::path& path, const LineSink& take) {
  return read_file_lines_at(AT_FDCWD, path.c_str(), take);
}

Result<void> read_file_lines_at(int dir_fd, const char* name, const LineSink& take) {
  LineSplitter lines(take);
  auto read = read_capped_file_in_blocks_at(dir_fd, name, std::numeric_limits<std::uint64_t>::max(),
                                            [&lines](std::string_view block) { return lines.feed(block); });
  if (!read) return read;
  return lines.finish();
}

}  // namespace varnex
