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
#include "task/standard/standard.hpp"
#include "task/folders/eng_dirs.hpp"
#include "task/handin/scan.hpp"
#include "records/argument_records.hpp"
#include "records/task/editor_files.hpp"
#include "files/folder_listing.hpp"

namespace varnex::task::editor {

using records::EditorFileContent;
using records::EditorFileEntry;
using records::EditorFileList;
using records::EditorFileManifest;
using records::EditorWriteResult;
using records::EditorWriteStatus;

inline constexpr std::uint64_t kMaxEditorFileBytes = 1'048'576;
inline constexpr std::size_t kMaxListedFiles = 2'000;
inline constexpr std::uint64_t kMaxVisitedEntries = 19'999;
inline constexpr std::uint64_t kActivityLogCap = 4'194'304;
inline constexpr std::string_view kSaveSuffix = task::handin::kEditorSaveSuffix;

// The module's process-wide state; any thread.
struct EditorState {
  explicit EditorState(task::standard::EngState& engineering) : eng(engineering) {}

  task::standard::EngState& eng;
  // Around a save's base check, temporary write and rename, per task.
  task::standard::RecordLocks save_locks;
  // Tests: called with a path below the project folder just before a
  // command opens that folder or file, to change the tree at that step.
  task::handin::ProjectStepHook before_step{};
};

struct LocatedFolder {
  std::string attempt_id;  // lower case
  std::filesystem::path folder;
  UniqueFd project;  // the folder, opened: everything the command does lies below it
};

// The task's project folder from its local record. NotFound for a bad id,
// without a record ("the project folder for this task (download the starter
// first)") and when the folder is not an existing folder ("the project
// folder for this task"); PathEscape when the record names another folder;
// Execution task::handin::kLinkedProjectFolder when a link stands in its place.
// The folder is opened once, and the command works below that descriptor.
Result<LocatedFolder> locate_project_folder(const task::standard::EngState& state, std::string_view attempt_id);

// ---- the editor's files (workers)

// Every file below the open project folder the editor can open, sorted by
// path, leaving out links, mount roots, the sixteen ignored folders,
// folders deeper than the walk enters, "*.varnex-save" files and paths the
// editor's path rule refuses. Stops (truncated) past 19,999 visited entries
// or 2,000 files. Io when a folder of the tree cannot be listed, or was
// swapped for a link before the walk opened it.
// `remove_save_leftovers`: the files of the editor's own temporary form
// (".{name}.varnex-save") met on the way are removed; only under the task's
// save lock, when no save can be using one. `before_step` (tests): called
// with each folder's path below the project folder before it is opened.
Result<EditorFileList> list_editor_files(int project_fd, bool remove_save_leftovers = false,
                                         const task::handin::ProjectStepHook& before_step = {});

// Why the editor refuses to save a path its listing would never show (a
// file inside one of the ignored folders such as ".git", or a name of the
// save's temporary form); none for a path it may save.
std::optional<std::string> unlisted_path_reason(std::string_view path);

// One UTF-8 file of at most 1 MiB below the open project folder, its path
// as the caller wrote it; every folder on the way and the file itself are
// opened without following a link (PathEscape for a link or a mount's root
// on the way, or a link as the file). `before_step` (tests): called with
// each folder's path, then the file's, before it is opened.
Result<EditorFileContent> read_editor_file(int project_fd, std::string_view path,
                                           const task::handin::ProjectStepHook& before_step = {});

// Refuses a path the listing would not show (Execution with the reason
// above) and anything in the target's place but a regular file. Saves
// `content` over the file when `base_sha256` is none or equals the
// disk copy's digest exactly; otherwise answers "conflict" with the disk
// copy (none when it is gone, too large or not text) and writes nothing.
// The content reaches the target through ".{name}.varnex-save" and one
// rename in the target's folder, which was opened below the project folder
// as a read opens it (missing folders made on the way, 0700), so the target
// is always the old or the new copy and nothing is written outside.
// `save_lock` is held from the base check to the rename.
Result<EditorWriteResult> write_editor_file(std::mutex& save_lock, int project_fd, std::string_view path,
                                            std::string_view content, const std::optional<std::string>& base_sha256,
                                            const task::handin::ProjectStepHook& before_step = {});

// What sealing would take: the scan's included files hashed again, the
// starter files that are gone, what the scan leaves out and its problems.
Result<EditorFileManifest> sim_files_manifest(EditorState& state, std::string_view attempt_id);

// ---- the activity log

// The log entry of a page event (keys in byte order, `at` the clock's now), or
// Execution "not a valid file change", "not a valid conflict choice", "the
// command is too long" or "not a valid command outcome".
Result<nlohmann::json> validate_editor_activity(const EditorActivity& event, const Clock& clock);

// Appends the entry as one compact JSON line to the task's log, in one
// write on a file opened for appending, unless the log already holds more
// than 4 MiB (then nothing is written and the call succeeds). NoSession
// while the state folder is unset; Io for file failures.
Result<void> append_activity_line(const task::folders::EngDirs& dirs, std::string_view attempt_id, const nlohmann::json& entry);

// ---- the commands (workers)

// Lists under the task's save lock and removes the saves' leftovers.
Result<EditorFileList> sim_files_list(EditorState& state, std::string_view attempt_id);
Result<EditorFileContent> sim_files_read(const EditorState& state, std::string_view attempt_id, std::string_view path);
// A save also appends its "file_saved" line; a failure to append is ignored.
Result<EditorWriteResult> sim_files_write(EditorState& state, std::string_view attempt_id, std::string_view path,
                                          std::string_view content, const std::optional<std::string>& base_sha256);
Result<void> sim_files_record(const EditorState& state, std::string_view attempt_id, const EditorActivity& event);

// The editor's rows over the Core's editor state, which must outlive the
// table.
void register_editor_commands(CommandTable& table, EditorState& files);

}  // namespace varnex::task::editor
