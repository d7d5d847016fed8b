// The workspace's files as (path, text) pairs: what a sync sends, a test run
// fingerprints and a submission hands in.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "error/app_error.hpp"
#include "files/file_read.hpp"
#include "workspace/workspace_folder.hpp"

namespace varnex::sync {

using FilePairs = std::vector<std::pair<std::string, std::string>>;

// Tests: called with a folder's path below the root just before the walk
// opens it, to change the tree at that step.
using SnapshotHook = workspace::WorkspaceStepHook;

// Every file below `root`, its path relative to it with "/" separators (a
// "\" is a name character and stays) and its whole content as UTF-8 text,
// in byte order of the paths (a path before those it is a prefix of).
// Folders named `.varnex` are skipped at any depth, and so is the root's own
// `BRIEF.md`; dot folders are walked like any other, mount roots never. A
// link to a folder inside the root is walked under its own path, unless it
// leads to a folder being walked (a cycle) or into a `.varnex` folder; a
// link to a file inside is read where it leads; FIFOs, sockets and devices
// are left out unopened. Every folder and file is opened from the root down
// without following a link, so a folder swapped for a link meanwhile fails
// the snapshot instead of leading it outside. The walk holds its depth in
// descriptors and a bounded read-ahead, whatever the tree's width.
// Fails with Io "cannot snapshot {path}: {reason}" for a file that cannot be
// read, is larger than workspace::file_memory_limit (refused before it is read), is
// not UTF-8 or whose name is not UTF-8; PathEscape for a link that
// leads outside the root; Io with the system's text when a folder (the root
// too) cannot be listed; the first of these in path order. Pairs added
// before a failure stay in `out`.
// Synchronous, any thread (the fingerprint runs it on the main thread).
Result<void> snapshot_workspace_files(const std::filesystem::path& root, FilePairs& out,
                                      const SnapshotHook& before_step = {});

using SnapshotVisit = std::function<void(std::string path, std::string text)>;

// The same snapshot handed to `visit` one file at a time, in its order, on
// the calling thread while later files are still being read: for a digest
// over the sorted files that need not wait for the last read, nor hold
// them all. Nothing is handed over past a failure; the failure is the one
// snapshot_workspace_files reports.
Result<void> visit_sorted_workspace_snapshot(const std::filesystem::path& root, const SnapshotVisit& visit,
                                             const SnapshotHook& before_step = {});

// A file of the streamed snapshot as it is handed over: its whole text, or,
// for a file of kStreamFromBytes or more, the opened file, read a piece of
// at most kSnapshotPieceBytes at a time on the calling thread.
class SnapshotText {
 public:
  explicit SnapshotText(std::string text);
  SnapshotText(std::string path, OpenedFile opened, std::uint64_t limit);

  // The text's length, or the file's when it was opened.
  std::uint64_t size() const { return size_; }
  // The text to `take` in order, whole or in pieces (a piece may end inside
  // a character), checked as UTF-8 across them. Fails as the snapshot does
  // for the file: Io "cannot snapshot {path}: …" for a failed read, bytes
  // that are not UTF-8 or a file grown past the memory bound, after the
  // pieces before it were taken. Once.
  Result<void> read(const std::function<void(std::string_view piece)>& take);

 private:
  std::uint64_t size_ = 0;
  std::string text_;
  std::string path_;
  UniqueFd opened_;
  std::uint64_t limit_ = 0;
};

inline constexpr std::uint64_t kStreamFromBytes = 1 << 20;
inline constexpr std::size_t kSnapshotPieceBytes = 256 << 10;

// `visit` answers a failure to end the snapshot with it.
using SnapshotStreamVisit = std::function<Result<void>(std::string path, SnapshotText& text)>;

// The snapshot in its order as visit_sorted_workspace_snapshot hands it
// over, a large file left for `visit` to read in pieces, so that no whole
// copy of it is held: what a body written from the files is built with.
// Reads ahead of `visit` hold only the smaller files. The first failure, the
// snapshot's or `visit`'s, ends it and is returned.
Result<void> visit_streamed_workspace_snapshot(const std::filesystem::path& root, const SnapshotStreamVisit& visit,
                                               const SnapshotHook& before_step = {});

// About how many bytes a snapshot of `root` holds: the sizes of the plain
// files below it outside `.varnex` folders, links and mounts not followed.
// For sizing a buffer before the snapshot is taken; 0 when nothing can be
// read. Fails only with file_too_large, for the first file in path order
// that no snapshot could take, so nothing is read or sized for it.
Result<std::uint64_t> workspace_bytes_estimate(const std::filesystem::path& root);

// The same walk's sizes, and how many files it met and the bytes of their
// paths: for sizing a body that names each file too.
struct WorkspaceSizes {
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
  std::uint64_t path_bytes = 0;
};
Result<WorkspaceSizes> workspace_sizes(const std::filesystem::path& root);

// A file larger than the memory bound `limit` (workspace::file_memory_limit;
// its whole text would be held): Io "cannot snapshot {path}: " and
// workspace::larger_than_memory's text.
AppError file_too_large(std::string_view path, std::uint64_t bytes, std::uint64_t limit);

// Whether a "/"-separated relative path is one a snapshot never holds: the
// root's `BRIEF.md` or anything inside a `.varnex` folder.
bool left_out_of_snapshot(std::string_view path);

// The snapshot as one list, sorted by path as it is taken.
Result<FilePairs> sorted_workspace_snapshot(const std::filesystem::path& root, const SnapshotHook& before_step = {});

// The workspace value of a state save: {"files": {path: text, …}} in byte
// order of the paths; a later pair of one path wins.
nlohmann::json build_files_snapshot(const std::vector<std::pair<std::string, std::string>>& files);

}  // namespace varnex::sync
