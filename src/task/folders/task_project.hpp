// A task's local record {state}/{id}.json and the project folder it names:
// the first step of every command that works in a task's folder, one way
// for the task modules, the hand-in and the checks of the computer.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error/app_error.hpp"
#include "files/unique_fd.hpp"
#include "records/task/local_state.hpp"
#include "task/folders/eng_dirs.hpp"

namespace varnex::task::folders {

// What a command that needs the record says when there is none.
inline constexpr std::string_view kNoTaskRecord = "the project folder for this task (download the starter first)";

// The state folder, opened from the data folder above it (a root, opened by
// its path) without following a link: a link in its place is Io "eng is a
// symbolic link, not a folder". None when it is not there (nothing was stored
// yet), unless `make`: then the data folder and the state folder are made
// (0700) first. NoSession while the state folder is unset.
Result<std::optional<UniqueFd>> open_task_state_folder(const EngDirs& dirs, bool make = false);
// The same for the state folder `state_dir` names (the folder above a
// submission folder's path).
Result<std::optional<UniqueFd>> open_task_state_folder(const std::filesystem::path& state_dir, bool make = false);

// The same with `make`, for a writer: the folder its readers open, made when
// missing.
Result<UniqueFd> make_task_state_folder(const EngDirs& dirs);
Result<UniqueFd> make_task_state_folder(const std::filesystem::path& state_dir);

// {state}/{id}.{ext} replaced whole (files/atomic_file.hpp) below the state
// folder as its readers open it, so a state folder swapped for a link is
// refused with the read's text, never written through.
Result<void> write_task_state_file(const EngDirs& dirs, std::string_view attempt_id, std::string_view ext,
                                   std::string_view bytes);

// {state}/{id}.{ext} whole: none when it does not exist, Io with the
// system's text for any other failure (a folder in its place included); a
// file or state folder the user may not read is named ("{id}.json could not
// be read: …").
// Read without blocking: a FIFO in its place is named, never waited on.
Result<std::optional<std::string>> read_task_state_file(const EngDirs& dirs, std::string_view attempt_id,
                                                        std::string_view ext);

// None when the file is missing or does not read as a record (the file is
// then left as it is); Io for any other read failure; NoSession while the
// state folder is unset.
Result<std::optional<records::EngLocalState>> read_task_record(const EngDirs& dirs, std::string_view attempt_id);

// The project folder a record names, checked against the folder
// `attempt_id` and the record's starter root give (PathEscape otherwise).
Result<std::filesystem::path> recorded_project_dir(const EngDirs& dirs, std::string_view attempt_id,
                                                   const records::EngLocalState& local);

struct TaskProject {
  records::EngLocalState local;
  std::filesystem::path folder;  // checked; there or not (folder_is_there)
};

// Which id the record's folder is checked against: the record's own, or the
// one the record was read under.
enum class FolderCheckedAgainst { record_id, asked_id };

// The record of a checked task id and the folder it names. None without a
// record; the read's error or the folder check's otherwise.
Result<std::optional<TaskProject>> find_task_project(const EngDirs& dirs, std::string_view attempt_id,
                                                     FolderCheckedAgainst against = FolderCheckedAgainst::record_id);
// The same, with no record NotFound `no_record`.
Result<TaskProject> require_task_project(const EngDirs& dirs, std::string_view attempt_id,
                                         std::string_view no_record = kNoTaskRecord,
                                         FolderCheckedAgainst against = FolderCheckedAgainst::record_id);

// A folder, or a link to one, is at `path`.
bool folder_is_there(const std::filesystem::path& path);

}  // namespace varnex::task::folders
