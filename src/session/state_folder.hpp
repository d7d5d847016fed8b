// The workspace's state folder `.varnex`, opened from the workspace without
// following a link: every state file of a session (its record, the lock, the
// revisions, the sync journal, the event log, the package description and
// the test command) is read, written and removed relative to it, so a
// `.varnex` swapped for a link can only fail the step, never lead it into
// another folder.
#pragma once

#include <filesystem>
#include <optional>

#include "error/app_error.hpp"
#include "files/unique_fd.hpp"

namespace varnex::session {

inline constexpr const char* kStateFolder = ".varnex";
// The per-file revisions of the workspace, in the state folder.
inline constexpr const char* kRevisionsName = "revs.json";
// What a take of the platform's copy is about to write, kept until it is
// done, so a run killed part way finishes it at the next start.
inline constexpr const char* kTakeIntentName = "take-remote.json";

enum class MissingStateFolder { fail, create };

// `.varnex` of the open workspace. Io "the workspace's .varnex is a link, not
// a folder" for a link (followed nowhere), "the workspace's .varnex is a file,
// not a folder" for anything else that is no folder, the system's text for
// other failures (ENOENT when it is missing and not made). With `create` a
// missing one is made (0700).
Result<UniqueFd> open_state_folder_at(int workspace_fd, MissingStateFolder missing = MissingStateFolder::fail);

// The same below the workspace `root`, which is opened by its path (links
// followed: the session's folder, wherever it lies). With `create` the
// workspace folder and every missing folder above it are made too.
Result<UniqueFd> open_state_folder(const std::filesystem::path& root,
                                   MissingStateFolder missing = MissingStateFolder::fail);

// The same, none when the workspace or its `.varnex` is not there (ENOENT):
// for readers to whom a missing state folder holds nothing yet.
Result<std::optional<UniqueFd>> open_state_folder_if_there(const std::filesystem::path& root);

// The candidate's name of the state folder in every text: "the workspace's
// .varnex folder".
inline constexpr const char* kStateFolderShown = "the workspace's .varnex folder";

// Io "the workspace's .varnex folder {folder} cannot be written: {why};
// make it writable again, then try again", `why` the text of `cause`.
AppError unwritable_state_folder(const std::filesystem::path& folder, const AppError& cause);

// What a write into the open state folder `state_fd` (at `folder`) that
// failed with `cause` answers: unwritable_state_folder when the folder
// itself may not be written (its permissions, a disk mounted read-only),
// `cause` as it is otherwise.
AppError state_folder_write_failure(const std::filesystem::path& folder, int state_fd, AppError cause);

// A folder of the client's own opened by its path (the sessions folder, a
// workspace), made first with every missing parent when `create`.
Result<UniqueFd> open_own_root(const std::filesystem::path& folder, bool create);

}  // namespace varnex::session
