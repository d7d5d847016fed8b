// The intent record of a frozen submission: `intent.json` in the task's
// submission folder ({state}/{id}.submission), beside its `archive.zip`.
// Every write replaces the file whole by a rename, so a reader on another
// thread sees the old record or the new one, never a mix.
//
// Threads: any.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "task/folders/eng_dirs.hpp"
#include "error/app_error.hpp"
#include "records/task/frozen_submission.hpp"
#include "files/unique_fd.hpp"

namespace varnex::task::handin {

using records::FrozenSubmission;

inline constexpr std::string_view kIntentFile = "intent.json";
inline constexpr std::string_view kArchiveFile = "archive.zip";

// {state}/{attempt_id}.submission; NoSession while the state folder is unset.
Result<std::filesystem::path> submission_folder(const task::folders::EngDirs& dirs, std::string_view attempt_id);

// The submission folder, opened below the state folder as the task record's
// reader opens it (task/folders: a link in the state folder's place is Io
// "eng is a symbolic link, not a folder"), itself not followed either (Io
// with the system's text, "Not a directory" for a link). None when either is
// not there.
Result<std::optional<UniqueFd>> open_submission_folder(const std::filesystem::path& folder);

// The same for a writer: the state folder and the submission folder made
// when missing, so it writes below the folder its readers open.
Result<UniqueFd> make_submission_folder(const std::filesystem::path& folder);

// None when the file or the folder does not exist; Io for any other read
// failure; Integrity "the submission record on this computer is damaged"
// when the content is not a record. Reading never changes the file.
Result<std::optional<FrozenSubmission>> read_frozen_submission(const std::filesystem::path& folder);

// Removes the temporary files that a write of `intent.json` or
// `archive.zip` killed midway left in the open submission folder (a freeze
// cut off leaves up to the archive's size, counted in the storage
// inventory). Every write into the folder calls it first.
void remove_stale_temporaries_in(int folder_fd);

// The file form (two-space indented, keys in declared order), written
// atomically into the open submission folder; stale temporaries removed first.
Result<void> write_frozen_submission_in(int folder_fd, const FrozenSubmission& record);

// The same into the submission folder opened as its reader opens it, made
// when missing (with the state folder above it): a link in the submission
// folder's place fails the write with the read's text (ENOTDIR).
Result<void> write_frozen_submission(const std::filesystem::path& folder, const FrozenSubmission& record);

// The compact form the page gets.
std::string serialize_frozen_submission(const FrozenSubmission& record);

}  // namespace varnex::task::handin
