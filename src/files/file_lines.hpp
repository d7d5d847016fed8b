// A text file read a line at a time, for logs that grow without bound: the
// memory is one block of the file and the longest line, whatever its size.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "error/app_error.hpp"

namespace varnex {

// One line without its line feed (a carriage return before it stays, for the
// caller to trim). `unterminated` is set only for a last line that has no line
// feed of its own: what a writer stopped in the middle of a line leaves.
using LineSink = std::function<Result<void>(std::string_view line, bool unterminated)>;

// Cuts blocks of bytes into lines at line feeds. A line that spans blocks is
// the only thing copied. A text ending in a line feed has no empty line after
// it; an empty text has no lines.
class LineSplitter {
 public:
  explicit LineSplitter(LineSink take) : take_(std::move(take)) {}
  // Hands `take` every line this block completes; stops at its first failure.
  Result<void> feed(std::string_view block);
  // The bytes after the last line feed, if any, as the unterminated last line.
  Result<void> finish();

 private:
  LineSink take_;
  std::string pending_;
};

// Every line of a file in order, read in blocks. Opened and refused as
// `read_capped_file` does (a FIFO or a folder is named, not read), with no
// cap on the size. Fails with the system's error or with what `take` fails
// with, which stops the read.
Result<void> read_file_lines(const std::filesystem::path& path, const LineSink& take);
// The same for `name` relative to an open folder, a link as the name refused.
Result<void> read_file_lines_at(int dir_fd, const char* name, const LineSink& take);

}  // namespace varnex
