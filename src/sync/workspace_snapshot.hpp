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

// About how many bytes a snapshot of `root` holds: the sizes of the plain
// files below it that the snapshot does not leave out by their listing or
// size (links and mounts not followed). For sizing a buffer before the
// snapshot is taken; 0 when nothing can be read.
Result<std::uint64_t> workspace_bytes_estimate(const std::filesystem::path& root);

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
