// Authored engineering tasks: the platform's view of the task and its setup
// steps, the project folder written from the view's starter or working copy,
// the per-task outbox (handoff answers, the last accepted file set, a
// detected conflict), revision-checked sync of the project files with the
// settling of a conflict, and the workbench requests (report, team thread,
// terminal, public tests) that the platform runs.
//
// The asynchronous commands run on workers (they wait on the network); the
// outbox, local and status commands on the main thread. Every outbox writer
// holds its task's outbox lock from its re-read of the file to its write and
// changes only its own members, so a handoff save and a sync never undo each
// other; no request is sent under that lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "command/app_state.hpp"
#include "command/command_table.hpp"
#include "error/app_error.hpp"
#include "task/standard/standard.hpp"
#include "records/task/authored.hpp"
#include "records/task/frozen_submission.hpp"
#include "records/task/local_state.hpp"
#include "files/tree_write.hpp"

namespace varnex::task::authored {

using records::AcceptedFiles;
using records::AuthoredFile;
using records::AuthoredFilesStatus;
using records::AuthoredFilesView;
using records::AuthoredLocalView;
using records::AuthoredOutbox;
using records::FilesConflict;
using records::HeldEdit;

// The folder operations that write a project folder, named so that a test
// can make one of them fail.
enum class FolderStep : std::uint8_t {
  remove_leftover,  // the working folder of an earlier failed run
  write_files,      // the files into the working folder
  remove_empty,     // the empty project folder the candidate left
  move_aside,       // the project folder to its dated backup
  move_into_place,  // the working folder to the project folder
};

// The module's process-wide state; any thread.
struct AuthoredState {
  explicit AuthoredState(task::standard::EngState& engineering) : eng(engineering) {}

  task::standard::EngState& eng;
  // From a writer's re-read of a task's outbox to its write.
  task::standard::RecordLocks outbox_locks;
  // Around a preparation or a website-copy install of a task: both rebuild
  // the one working folder beside the project folder.
  task::standard::RecordLocks folder_locks;
  // Consulted before each folder operation; an error fails the operation.
  std::function<Result<void>(FolderStep)> before_folder_step;
  // Tests: called with a path below the task folder ("" for itself) just
  // before the folder steps open, make, write, remove or rename it.
  TreeWriteHook before_step;
};

// ---- the outbox {state}/{id}.outbox.json (any thread)

// The empty outbox when the file is missing or does not read as an outbox
// (the file is then left as it is); Io for other read failures; NoSession
// while the state folder is unset.
Result<AuthoredOutbox> read_authored_outbox(const AuthoredState& state, std::string_view attempt_id);
// Replaces the file with the record, two-space indented, every member written.
Result<void> write_authored_outbox(const AuthoredState& state, std::string_view attempt_id,
                                   const AuthoredOutbox& outbox);
// Under the task's outbox lock: re-reads the file, lets `change` set its own
// members and writes the whole record back. A file that did not read as an
// outbox is first kept aside as "{id}.outbox.json.damaged". Returns the
// record as written.
Result<AuthoredOutbox> update_authored_outbox(AuthoredState& state, std::string_view attempt_id,
                                              const std::function<void(AuthoredOutbox&)>& change);

// ---- project files

// 1 to 500 objects with string `path` and `content`, safe paths, no two equal
// but for ASCII letter case, each content at most 1 MiB; Integrity otherwise,
// the first failure in array order.
Result<std::vector<AuthoredFile>> validate_starter_files(const nlohmann::json& elements);
// The elements that are objects with string `path` and `content`; others are
// passed over.
std::vector<AuthoredFile> website_files(const nlohmann::json& elements);

// Whether the recorded project folder is an existing folder. NotFound
// without a record, PathEscape when the record names another folder.
Result<bool> locate_authored_project(const AuthoredState& state, std::string_view attempt_id);
// The project folder's files as the scan includes them, in byte order of the
// path, each read whole as UTF-8 text. Execution with the scan's problems,
// or with not_text_file_message.
Result<std::vector<AuthoredFile>> collect_authored_files(const AuthoredState& state, std::string_view attempt_id);
AppError not_text_file_message(std::string_view path);

// SHA-256 of the byte-sorted lines "{path}:{sha256 of content}\n": the same
// for any order of the files.
std::string files_fingerprint(const std::vector<AuthoredFile>& files);
// The same rule over a starter's recorded digests.
std::string starter_fingerprint(const std::vector<records::StarterFile>& files);
// "{path}:{sha256}\n" per file, in the list's order.
std::string join_key_value_lines(const std::vector<records::StarterFile>& files);

// `checkedAt` is the clock's now.
AuthoredFilesView files_status_result(const Clock& clock, AuthoredFilesStatus status, const AuthoredOutbox& outbox,
                                      std::optional<std::string> detail);

// ---- the platform's view and setup steps (workers)

// The `view` member of GET /api/eng/attempts/{id}/authored, whatever it holds.
Result<nlohmann::json> eng_authored_view(const AuthoredState& state, std::string_view attempt_id);
// "environment_ready", "consent" or "start", sent once under 30 s.
Result<nlohmann::json> eng_authored_action(const AuthoredState& state, std::string_view attempt_id,
                                           std::string_view action, std::optional<bool> continue_without_check);

// ---- project folder, sync, conflicts (workers)

Result<records::EngLocalState> eng_authored_prepare(AuthoredState& state, std::string_view attempt_id);
Result<AuthoredFilesView> sync_authored_files(AuthoredState& state, std::string_view attempt_id);
Result<AuthoredFilesView> eng_authored_resolve_files(AuthoredState& state, std::string_view attempt_id,
                                                     std::string_view choice);
// "{YYYYmmdd}-{HHMMSS}" in UTC.
std::string backup_timestamp_label(std::chrono::system_clock::time_point when);

// ---- workbench (workers): the member of the platform's answer, unchanged

Result<nlohmann::json> eng_authored_report(const AuthoredState& state, std::string_view attempt_id);
Result<nlohmann::json> eng_authored_collaboration(const AuthoredState& state, std::string_view attempt_id);
Result<nlohmann::json> eng_authored_team(const AuthoredState& state, std::string_view attempt_id,
                                         std::string_view teammate_id, std::string_view body,
                                         std::string_view client_msg_id);
Result<nlohmann::json> eng_authored_terminal(const AuthoredState& state, std::string_view attempt_id,
                                             std::string_view input);
Result<nlohmann::json> eng_authored_run_tests(const AuthoredState& state, std::string_view attempt_id,
                                              std::string_view purpose);

// ---- the hand-in (workers)

// Freezes the project folder with the answers (or reuses the frozen record
// that was not rejected) and sends it, one hand-in of the task at a time:
// the record as the send left it.
Result<records::FrozenSubmission> eng_authored_submit(AuthoredState& state, std::string_view attempt_id,
                                                      const std::map<std::string, std::string>& handoff,
                                                      std::string_view ai_use);

// ---- local state (main thread; nothing is sent)

Result<AuthoredOutbox> eng_authored_outbox(const AuthoredState& state, std::string_view attempt_id);
// Returns the stored handoffSavedAt.
Result<std::string> eng_authored_save_handoff(AuthoredState& state, std::string_view attempt_id,
                                              const std::map<std::string, std::string>& handoff,
                                              std::string_view ai_use);
Result<AuthoredLocalView> eng_authored_local(const AuthoredState& state, std::string_view attempt_id);
// Holds `edits` beside the task, {state}/{id}.held.json, in place of those
// held before, and answers those (none when the file is missing; a file that
// does not read is kept aside as "{id}.held.json.damaged" and counts as none).
// Execution for more than kMaxHeldEdits edits, a path the safe-path rule
// refuses or given twice, or a content over kMaxHeldEditBytes. The page
// holds what it could not write and takes it back (holding none) when the
// workbench opens; on the main thread, so two holds never meet.
inline constexpr std::size_t kMaxHeldEdits = 50;
inline constexpr std::size_t kMaxHeldEditBytes = 1'048'576;
Result<std::vector<HeldEdit>> eng_authored_hold_edits(const AuthoredState& state, std::string_view attempt_id,
                                                      const std::vector<HeldEdit>& edits);

Result<AuthoredFilesView> eng_authored_files_status(const AuthoredState& state, std::string_view attempt_id);

// The module's rows over the Core's authored-task state, which must outlive
// the table.
void register_authored_commands(CommandTable& table, AuthoredState& authored);

}  // namespace varnex::task::authored
