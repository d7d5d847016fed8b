// The workspace's files as (path, text) pairs: what a sync sends, a test run
// fingerprints and a submission hands in.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "error/app_error.hpp"
#include "files/file_read.hpp"
#include "records/session_forms.hpp"
#include "workspace/workspace_folder.hpp"

namespace varnex::sync {

using FilePairs = std::vector<std::pair<std::string, std::string>>;
// What a snapshot left out, sorted by path.
using LeftOutEntries = std::vector<LeftOutEntry>;

// Tests: called with a folder's path below the root just before the walk
// opens it, to change the tree at that step.
using SnapshotHook = workspace::WorkspaceStepHook;

// Every text file below `root`, its path relative to it with "/"
// separators and its whole content as UTF-8 text, in byte order of the
// paths (a path before those it is a prefix of). Folders named `.varnex`
// are skipped at any depth, and so is the root's own `BRIEF.md`; mount
// roots are never entered. What cannot be carried is left out and named in
// `left_out` (when given), never a failure (workspace/left_out.hpp): a link,
// wherever it leads (never followed, so nothing outside is read); a file
// that is not UTF-8, a FIFO, socket or device (never opened); a name that is
// not UTF-8 or holds "\", ":" or ".."; a `.git` folder, whole; a folder
// deeper than kMaxFolderDepth, whole; a file larger than
// workspace::file_memory_limit (judged before it is read). Every folder
// and file is opened from the root down without following a link, so a
// folder swapped for a link meanwhile fails the snapshot instead of leading
// it outside. The walk holds its depth in descriptors and a bounded
// read-ahead, whatever the tree's width.
// Fails with Io "cannot snapshot {path}: {reason}" for a file that cannot be
// read, Io with the system's text when a folder (the root too) cannot be
// listed; the first of these in path order. Pairs added before a failure
// stay in `out`; `left_out` is set only by a snapshot that succeeded.
// Synchronous, any thread (the fingerprint runs it on the main thread).
Result<void> snapshot_workspace_files(const std::filesystem::path& root, FilePairs& out,
                                      const SnapshotHook& before_step = {}, LeftOutEntries* left_out = nullptr);

using SnapshotVisit = std::function<void(std::string path, std::string text)>;

// The same snapshot handed to `visit` one file at a time, in its order, on
// the calling thread while later files are still being read: for a digest
// over the sorted files that need not wait for the last read, nor hold
// them all. Nothing is handed over past a failure; the failure is the one
// snapshot_workspace_files reports.
Result<void> visit_sorted_workspace_snapshot(const std::filesystem::path& root, const SnapshotVisit& visit,
                                             const SnapshotHook& before_step = {},
                                             LeftOutEntries* left_out = nullptr);

// A file of the streamed snapshot as it is handed over: its whole text, or,
// for a file of kStreamFromBytes or more, the opened file, read a piece of
// at most kSnapshotPieceBytes at a time on the calling thread.
class SnapshotText {
 public:
  explicit SnapshotText(std::string text);
  SnapshotText(std::string path, OpenedFile opened, std::uint64_t limit);

  // The text's length, or the file's when it was opened.
  std::uint64_t size() const { return size_; }
  // Whether the text is still to be read from the opened file.
  bool in_pieces() const { return static_cast<bool>(opened_); }
  // The text to `take` in order, whole or in pieces (a piece may end inside
  // a character), checked as UTF-8 across them. True once the whole text was
  // taken. False when the pieces show a file the snapshot leaves out after
  // all (bytes that are not UTF-8, a file grown past the memory bound): the
  // caller takes back what it took of it, and the snapshot names it
  // (`left_out`). Fails with Io "cannot snapshot {path}: …" for a failed
  // read. Once.
  Result<bool> read(const std::function<void(std::string_view piece)>& take);
  // What the snapshot names for this file once read answered false.
  const std::optional<LeftOutEntry>& left_out() const { return left_out_; }

 private:
  std::uint64_t size_ = 0;
  std::string text_;
  std::string path_;
  UniqueFd opened_;
  std::uint64_t limit_ = 0;
  std::optional<LeftOutEntry> left_out_;
};

inline constexpr std::uint64_t kStreamFromBytes = 1 << 20;
inline constexpr std::size_t kSnapshotPieceBytes = 256 << 10;

// `visit` answers a failure to end the snapshot with it.
using SnapshotStreamVisit = std::function<Result<void>(std::string path, SnapshotText& text)>;

// The snapshot in its order as visit_sorted_workspace_snapshot hands it
// over, a large file left for `visit` to read in pieces, so that no whole
// copy of it is held: what a body written from the files is built with.
// Reads ahead of `visit` hold only the smaller files. The first failure, the
// snapshot's or `visit`'s, ends it and is returned. A file whose pieces
// show it is one the snapshot leaves out is named in `left_out` with the
// rest.
Result<void> visit_streamed_workspace_snapshot(const std::filesystem::path& root, const SnapshotStreamVisit& visit,
                                               const SnapshotHook& before_step = {},
                                               LeftOutEntries* left_out = nullptr);

// About how many bytes a snapshot of `root` holds: the sizes of the plain
// files below it that the snapshot does not leave out by their listing or
// size (links and mounts not followed). For sizing a buffer before the
// snapshot is taken; 0 when nothing can be read.
Result<std::uint64_t> workspace_bytes_estimate(const std::filesystem::path& root);

// The same walk's sizes, and how many files it counted and the bytes of
// their paths: for sizing a body that names each file too.
struct WorkspaceSizes {
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
  std::uint64_t path_bytes = 0;
};
Result<WorkspaceSizes> workspace_sizes(const std::filesystem::path& root);

// Whether a "/"-separated relative path is one a snapshot never holds: the
// root's `BRIEF.md` or anything inside a `.varnex` folder.
bool left_out_of_snapshot(std::string_view path);

// The snapshot as one list, sorted by path as it is taken.
Result<FilePairs> sorted_workspace_snapshot(const std::filesystem::path& root, const SnapshotHook& before_step = {},
                                            LeftOutEntries* left_out = nullptr);

// The workspace value of a state save: {"files": {path: text, …}} in byte
// order of the paths; a later pair of one path wins.
nlohmann::json build_files_snapshot(const std::vector<std::pair<std::string, std::string>>& files);

}  // namespace varnex::sync
