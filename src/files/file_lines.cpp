/*
 * Cuts a file read in blocks into lines. Both readers hand their block source to one helper, which
 * feeds the splitter and finishes it only after a successful read, so a failed read does not pass
 * on its partial last line as unterminated.
 */
#include "files/file_lines.hpp"

#include <cstdint>
#include <limits>

#include "files/file_read.hpp"

namespace varnex {

Result<void> LineSplitter::feed(std::string_view block) {
  while (!block.empty()) {
    const std::size_t lf = block.find('\n');
    if (lf == std::string_view::npos) {
      // Given blocks "ab" and "c\nd", "ab" is held here, "abc" is delivered, and "d" waits for the
      // next block or finish().
      pending_.append(block);
      return {};
    }
    Result<void> taken;
    if (pending_.empty()) {
      // A line lying wholly in one block is passed as a view into it, so the sink must copy what
      // it keeps.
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

namespace {

template <typename ReadBlocks>
Result<void> split_lines(const LineSink& take, ReadBlocks&& read_blocks) {
  LineSplitter lines(take);
  auto read = read_blocks([&lines](std::string_view block) { return lines.feed(block); });
  if (!read) return read;
  return lines.finish();
}

}  // namespace

Result<void> read_file_lines(const std::filesystem::path& path, const LineSink& take) {
  return split_lines(take, [&](const FileBlockSink& feed) {
    return read_capped_file_in_blocks(path, std::numeric_limits<std::uint64_t>::max(), feed);
  });
}

Result<void> read_file_lines_at(int dir_fd, const char* name, const LineSink& take) {
  return split_lines(take, [&](const FileBlockSink& feed) {
    return read_capped_file_in_blocks_at(dir_fd, name, std::numeric_limits<std::uint64_t>::max(), FinalLink::Refuse,
                                         feed);
  });
}

}  // namespace varnex
