// The in-app editor over an engineering task's project folder: the listing
// of its editable files, opening and saving one text file of at most 1 MiB,
// the manifest of what a hand-in would take, and the task's activity log
// ({state}/{id}.activity.jsonl, appended to and never read back).
//
// Every command runs on a worker and works on the disk directly. Saves of
// one task hold that task's save lock from the base check to the rename, so
// two saves never share the temporary file or pass the same base check.
// The log takes no lock: each entry is one append of one whole line.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "command/command_table.hpp"
#include "error/app_error.hpp"
#include "eng/eng.hpp"
#include "eng_dirs/eng_dirs.hpp"
#include "handoff/scan.hpp"
#include "records/argument_records.hpp"
#include "records/sim_files/editor_files.hpp"

namespace varnex::sim_files {

using records::SimFileContent;
using records::SimFileEntry;
using records::SimFileList;
using records::SimFileManifest;
using records::SimWriteResult;
using records::SimWriteStatus;

inline constexpr std::uint64_t kMaxEditorFileBytes = 1'048'576;
inline constexpr std::size_t kMaxListedFiles = 2'000;
inline constexpr std::uint64_t kMaxVisitedEntries = 19'999;
inline constexpr std::uint64_t kActivityLogCap = 4'194'304;
inline constexpr std::string_view kSaveSuffix = handoff::kEditorSaveSuffix;

// The module's process-wide state; any thread.
struct SimFilesState {
  explicit SimFilesState(eng::EngState& engineering) : eng(engineering) {}

  eng::EngState& eng;
  // Around a save's base check, temporary write and rename, per task.
  eng::RecordLocks save_locks;
};

struct LocatedFolder {
  std::string attempt_id;  // lower case
  std::filesystem::path folder;
};

// The task's project folder from its local record. NotFound for a bad id,
// without a record ("the project folder for this task (download the starter
// first)") and when the folder is not an existing folder ("the project
// folder for this task"); PathEscape when the record names another folder;
// Execution handoff::kLinkedProjectFolder when a link stands in its place.
Result<LocatedFolder> locate_project_folder(const eng::EngState& state, std::string_view attempt_id);

// ---- the editor's files (workers)

// Every file of the folder the editor can open, sorted by path, leaving out
// links, the sixteen ignored folders, "*.varnex-save" files and paths the
// editor's path rule refuses. Stops (truncated) past 19,999 visited entries
// or 2,000 files. Io when a folder of the tree cannot be listed.
// `remove_save_leftovers`: the files of the editor's own temporary form
// (".{name}.varnex-save") met on the way are removed; only under the task's
// save lock, when no save can be using one.
Result<SimFileList> list_editor_files(const std::filesystem::path& folder, bool remove_save_leftovers = false);

// Why the editor refuses to save a path its listing would never show (a
// file inside one of the ignored folders such as ".git", or a name of the
// save's temporary form); none for a path it may save.
std::optional<std::string> unlisted_path_reason(std::string_view path);

// One UTF-8 file of at most 1 MiB, its path as the caller wrote it.
Result<SimFileContent> read_editor_file(const std::filesystem::path& folder, std::string_view path);

// Refuses a path the listing would not show (Execution with the reason
// above) and anything in the target's place but a regular file. Saves
// `content` over the file when `base_sha256` is none or equals the
// disk copy's digest exactly; otherwise answers "conflict" with the disk
// copy (none when it is gone, too large or not text) and writes nothing.
// The content reaches the target through ".{name}.varnex-save" and one
// rename, so the target is always the old or the new copy. `save_lock` is
// held from the base check to the rename.
Result<SimWriteResult> write_editor_file(std::mutex& save_lock, const std::filesystem::path& folder,
                                         std::string_view path, std::string_view content,
                                         const std::optional<std::string>& base_sha256);

// What sealing would take: the scan's included files hashed again, the
// starter files that are gone, what the scan leaves out and its problems.
Result<SimFileManifest> sim_files_manifest(SimFilesState& state, std::string_view attempt_id);

// ---- the activity log

// The log entry of a page event (keys in byte order, `at` now), or
// Execution "not a valid file change", "not a valid conflict choice", "the
// command is too long" or "not a valid command outcome".
Result<nlohmann::json> validate_sim_activity(const SimActivity& event);

// Appends the entry as one compact JSON line to the task's log, in one
// write on a file opened for appending, unless the log already holds more
// than 4 MiB (then nothing is written and the call succeeds). NoSession
// while the state folder is unset; Io for file failures.
Result<void> append_activity_line(const EngDirs& dirs, std::string_view attempt_id, const nlohmann::json& entry);

// ---- the commands (workers)

// Lists under the task's save lock and removes the saves' leftovers.
Result<SimFileList> sim_files_list(SimFilesState& state, std::string_view attempt_id);
Result<SimFileContent> sim_files_read(const SimFilesState& state, std::string_view attempt_id, std::string_view path);
// A save also appends its "file_saved" line; a failure to append is ignored.
Result<SimWriteResult> sim_files_write(SimFilesState& state, std::string_view attempt_id, std::string_view path,
                                       std::string_view content, const std::optional<std::string>& base_sha256);
Result<void> sim_files_record(const SimFilesState& state, std::string_view attempt_id, const SimActivity& event);

// The editor's rows over the engineering module's state.
void register_sim_files_commands(CommandTable& table, std::shared_ptr<eng::EngState> engineering);

}  // namespace varnex::sim_files
