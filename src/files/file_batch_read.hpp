// Many small files read with a few system calls. A kernel submission ring
// (io_uring) opens, reads and closes a whole batch of files per call, where
// each of those steps would otherwise be a call of its own, and each call
// costs more than the work it asks for. Only what is certainly a whole,
// non-empty file comes back: anything else (filling its slot, empty, a
// FIFO, unreadable, not in memory, or a ring the system refused) is left to
// the caller's own checked read, so no outcome depends on the ring.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace varnex {

struct FileInFolder {
  int folder_fd = -1;          // the open folder
  const char* name = nullptr;  // the file's name in it
};

class FileBatchReader {
 public:
  static constexpr std::size_t kBatch = 32;             // files per call
  static constexpr std::size_t kSlotBytes = 16 * 1024;  // a file that fills it is left to the caller

  // A reader for the calling thread, or nullptr where the system offers no
  // ring (an old kernel, or one whose policy refuses it).
  static std::unique_ptr<FileBatchReader> open();

  FileBatchReader(const FileBatchReader&) = delete;
  FileBatchReader& operator=(const FileBatchReader&) = delete;
  ~FileBatchReader();

  // For each of at most kBatch files, its whole text, or nullopt when it is
  // not read here. A final link is not followed (left to the caller); a
  // FIFO swapped in after a listing is refused before any read, so it is
  // never taken for a file.
  void read(std::span<const FileInFolder> files, std::span<std::optional<std::string>> texts);

 private:
  struct Ring;
  explicit FileBatchReader(std::unique_ptr<Ring> ring);
  std::unique_ptr<Ring> ring_;
};

}  // namespace varnex
