// Engineering tasks: the task commands on the platform (list, redeem, accept,
// open, the setup steps, update, messages, server drafts, submission, report),
// the task's local record, the local draft journal, and handing the task over
// to the file manager, an editor or the browser.
//
// The asynchronous commands run on workers (they wait on the network); the
// synchronous ones on the main thread. Every body checks its arguments before
// anything is sent or read, so a bad input is reported even when nobody is
// signed in.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command/app_handle.hpp"
#include "command/app_state.hpp"
#include "command/command_table.hpp"
#include "task/folders/eng_dirs.hpp"
#include "task/folders/task_project.hpp"
#include "error/app_error.hpp"
#include "task/handin/send.hpp"
#include "os/process/process.hpp"
#include "platform/http_client.hpp"
#include "records/task/commands.hpp"
#include "records/task/drafts.hpp"
#include "records/task/envelopes.hpp"
#include "records/task/local_state.hpp"
#include "records/task/project_scan.hpp"
#include "records/task/task_list.hpp"
#include "records/report/report.hpp"
#include "util/clock.hpp"
#include "files/tree_write.hpp"

namespace varnex::auth {
class AuthContext;
}

namespace varnex::task::standard {

// One lock per task id, handed out for as long as the process runs. Every
// read-modify-write of a task's local record holds its task's lock, so two
// writers of different fields never lose each other's change (and never
// share the temporary file of the atomic write at the same time).
class RecordLocks {
 public:
  std::mutex& for_task(std::string_view attempt_id);

 private:
  std::mutex guard_;
  std::map<std::string, std::unique_ptr<std::mutex>, std::less<>> locks_;
};

// The module's process-wide state, a member of the process state
// (AppState::eng) built once at start-up; any thread.
struct EngState {
  EngState(const task::folders::EngDirs& folders, auth::AuthContext& sign_in);

  const task::folders::EngDirs& dirs;
  // The sign-in every request of the tasks carries.
  auth::AuthContext& auth;
  // The sign-in's clock (the process's), which every time stamp the tasks
  // store reads.
  const Clock& clock;
  // Around every read-modify-write of a draft journal, of every task.
  std::mutex drafts_lock;
  RecordLocks record_locks;
  // One freeze-and-send per task at a time, whichever command starts it
  // (the authored submit or the editor's seal).
  task::handin::HandInTasks hand_ins;
  // Sees each request just before it is sent (tests check time-outs here).
  std::function<void(const platform::HttpRequest&)> observe_request;
  // Starts a program that is not waited for (the editor's launcher); tests
  // record here what would have been started.
  std::function<Result<void>(const os::ProcessSpec&)> start_detached = os::start_detached;
  // Tests: handed to the starter extraction, to change the task folder at
  // a chosen step.
  TreeWriteHook before_starter_step;
};

// The six fields that may hold a draft, and the five a submission carries.
bool is_draft_field(std::string_view name);
bool is_handoff_field(std::string_view name);

// ---- the task's local record {state}/{id}.json

// read_task_record over the task's folders.
Result<std::optional<records::EngLocalState>> read_eng_local_state(const EngState& state, std::string_view attempt_id);
// As read_eng_local_state, with no record NotFound kNoTaskRecord.
Result<records::EngLocalState> require_eng_local_state(const EngState& state, std::string_view attempt_id);
// Two-space indented, keys in declared order, written atomically to the
// file named by the record's own attemptId. Callers hold the task's lock.
Result<void> write_eng_local_state(const EngState& state, const records::EngLocalState& record);
// Under the task's lock: re-reads the record and, when there is one, lets
// `change` alter it and writes it back. Nothing is written without a record.
Result<bool> update_eng_local_state(EngState& state, std::string_view attempt_id,
                                    const std::function<void(records::EngLocalState&)>& change);

// The view joined with the task's record and planned project folder.
Result<records::AttemptView> eng_attempt_view(const EngState& state, records::EngView view);

// ---- the local draft journal {state}/{id}.drafts.json

struct JournalRead {
  records::DraftJournal journal;
  bool damaged = false;  // a file was there but did not read as a journal
};
Result<JournalRead> read_draft_journal(const EngState& state, std::string_view attempt_id);
// A damaged journal that is about to be replaced is first kept aside as
// "{id}.drafts.json.damaged", so the drafts it held can still be recovered.
Result<void> write_draft_journal(const EngState& state, std::string_view attempt_id,
                                 const records::DraftJournal& journal, bool keep_damaged_aside);
Result<void> mark_draft_accepted(EngState& state, std::string_view attempt_id, std::string_view field,
                                 std::string_view body, std::uint64_t revision);

// ---- commands on the platform (workers)

Result<records::EngTaskList> eng_list_tasks(const EngState& state);
Result<records::AttemptView> eng_open_attempt(const EngState& state, std::string_view attempt_id);
Result<records::EngRedeemOutcome> eng_redeem_code(const EngState& state, std::string_view code);
Result<std::string> eng_accept_invitation(const EngState& state, std::string_view invitation_id);
Result<records::AttemptView> eng_record_consent(const EngState& state, std::string_view attempt_id);
Result<records::AttemptView> eng_confirm_setup(const EngState& state, std::string_view attempt_id,
                                               std::string_view code);
Result<records::AttemptView> eng_start(const EngState& state, std::string_view attempt_id);
Result<std::optional<std::string>> eng_acknowledge_update(const EngState& state, std::string_view attempt_id);
Result<std::vector<records::EngMessage>> eng_send_message(const EngState& state, std::string_view attempt_id,
                                                          std::string_view body);
Result<records::DraftSaveResult> eng_save_draft(EngState& state, std::string_view attempt_id, std::string_view field,
                                                std::string_view body, std::uint64_t base_revision);
Result<records::EngReceipt> eng_submit(EngState& state, std::string_view attempt_id, std::string_view upload_id,
                                       const std::map<std::string, std::string>& answers);
Result<std::optional<records::EngReport>> eng_get_report(const EngState& state, std::string_view attempt_id);

// ---- the starter and the package

inline constexpr std::size_t kMaxStarterEntries = 2'000;        // folder entries included
inline constexpr std::uint64_t kMaxStarterFileBytes = 4'194'304;  // one file's declared size
inline constexpr std::uint64_t kMaxStarterBytes = 52'428'800;     // the download, and all files together

// The longest path of a starter's or an authored task's file, in bytes (the
// rule of files/relative_path.hpp).
inline constexpr std::size_t kMaxTaskPathBytes = 321;

// The Integrity refusal of a starter path that split_safe_relative_path
// refuses: "{path, cut} is too long: a path in the task is at most 321 bytes"
// when its length alone is refused, "the starter contains an unsafe path"
// otherwise (that path is not echoed).
AppError starter_path_error(std::string_view path);

// Checks the archive whole in memory (hash, root name, entries, sizes, every
// file decompressed), then writes it into "{task_folder}/.{root}.partial"
// and renames that to "{task_folder}/{root}". Refusals are Integrity and
// leave the disk as it was; an existing project folder that holds anything
// (or is not a folder) is Io and stays untouched. The task folder is opened
// once from its parent without following a link, and every step below is
// done relative to it (`before_step`, for tests, is called with a path
// below the task folder, "" for itself, before each is opened or written).
// A file keeps its entry's owner execute bit (0755, else 0644, less the
// umask). The files sorted by path. Blocks on the disk: workers only.
Result<std::vector<records::StarterFile>> extract_starter(std::string_view archive, std::string_view expected_hash,
                                                          std::string_view starter_root,
                                                          const std::filesystem::path& task_folder,
                                                          const TreeWriteHook& before_step = {});

// The task's record when its project folder is there; otherwise downloads
// the starter, extracts it and writes a new record. Worker.
Result<records::EngLocalState> eng_prepare_workspace(EngState& state, std::string_view attempt_id);

// Whether a signed upload address belongs to this deployment's submission
// bucket under the storage base address.
bool is_deployment_storage_url(std::string_view signed_url, std::string_view storage_base);
// The address the archive is sent to: the checked parse's own text, when
// the rule above holds, the address has no user name or password, and the
// HTTP client reads that text with the same scheme, host, port and path.
std::optional<std::string> storage_put_address(std::string_view signed_url, std::string_view storage_base);

// Packs the project folder, sends it to the platform's file storage through
// an upload slot and has the platform check it; "eng-upload-progress"
// events tell the page the phase. Worker.
Result<records::UploadResult> eng_upload_package(EngState& state, AppHandle& app, std::string_view attempt_id);

// What the package would hold, marked against the starter; reads only.
// Main thread.
Result<records::ProjectFolderScan> eng_package_preview(const EngState& state, std::string_view attempt_id);

// "d" and the 32 hexadecimal digits of a new random version-4 UUID.
std::string new_client_msg_id();

// ---- local commands (main thread)

Result<records::LocalDraft> eng_draft_store(EngState& state, std::string_view attempt_id, std::string_view field,
                                            std::string_view body, std::uint64_t base_revision, bool accepted);
Result<records::DraftJournal> eng_drafts_local(EngState& state, std::string_view attempt_id);

Result<void> eng_open_workspace(const EngState& state, AppHandle& app, std::string_view attempt_id);
// Starts the editor's launcher, found on `search_path` (a PATH value), with
// the project folder as its one argument, and does not wait for it.
Result<void> eng_open_in_editor(const EngState& state, std::string_view attempt_id, std::string_view editor,
                                std::string_view search_path);
Result<void> eng_open_web_attempt(AppHandle& app, std::string_view attempt_id);
Result<void> open_inbox_web(AppHandle& app);
Result<void> open_profile_web(AppHandle& app);

// PATH, or the empty text when unset; bytes that are not UTF-8 become U+FFFD.
std::string read_path_env();

// The module's rows, over the process's EngState (state.eng), which the
// modules above it that write the same records share, so one lock per task
// holds across all of them.
void register_standard_commands(CommandTable& table, AppState& state);

}  // namespace varnex::task::standard
