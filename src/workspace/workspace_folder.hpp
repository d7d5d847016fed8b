// The simulation workspace as one open folder: every file the editor reads
// or saves, and every file restored from the platform, is reached from it one
// folder at a time without following a link, so a folder swapped for a link
// while a command runs fails the command instead of leading it outside.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "error/app_error.hpp"
#include "files/file_read.hpp"
#include "files/folder_listing.hpp"

namespace varnex::workspace {

// Tests: called with a path below the workspace (a folder of the way, then
// the file) just before it is opened, to change the tree at that step.
using WorkspaceStepHook = std::function<void(const std::string& relative)>;

// The same hook as a tree walk takes it (folders named as paths); none for
// none. It refers to `before_step`, which must outlive it.
std::function<void(const std::filesystem::path&)> walk_step_hook(const WorkspaceStepHook& before_step);

// The workspace folder itself, opened by its path (links followed: the
// folder is the session's, wherever it lies). Io with the system's text.
Result<UniqueFd> open_workspace(const std::filesystem::path& root);

// The folder that holds a file of the workspace, opened from the workspace
// below it, and the file's name in it. `missing`: the system error (ENOENT,
// ENOTDIR) of the first folder of the way that is not there, when it was
// not made; the folder is then not open.
struct WorkspaceTarget {
  UniqueFd folder;
  std::string name;
  int missing = 0;
};

// The folder of `normal` (a normal workspace path) below the open
// workspace. A link or a mount's root on the way is PathEscape; a link
// that leads nowhere is Io "{way} is a link to a folder that does not
// exist", a file on the way Io "{way} is a file, not a folder". With
// `create_folders` the missing folders are made (0700).
Result<WorkspaceTarget> locate_workspace_file(int workspace_fd, std::string_view normal, bool create_folders,
                                              const WorkspaceStepHook& before_step = {});

// The most bytes a file of the workspace may hold to be read whole (by the
// editor's read, a sync's snapshot, a test run's fingerprint, a hand-in):
// the computer's memory, RAM and swap together. A larger file (a sparse disk
// image or core file of 15 TiB) could never be held, however little else is.
std::uint64_t file_memory_limit();

// Why such a file is not read: "the file is {bytes} bytes, more than this
// computer's {limit} bytes of memory".
std::string larger_than_memory(std::uint64_t bytes);

// A regular file read whole relative to its folder, a link as its name
// refused, when it fits file_memory_limit: a larger one is refused by its
// size on the opened file before a buffer is made for it (TooLarge, with
// its size in `bytes`). Never blocks on a FIFO.
struct MemoryRead {
  BoundedRead read;
  std::uint64_t bytes = 0;  // the file's size, for TooLarge
};
MemoryRead read_within_memory(int folder_fd, const char* name);

// The whole of a regular file below the open workspace, shown to the caller
// as `shown`. NotFound (`shown`) when it is missing, a folder or unreadable;
// Io "{shown} is not a regular file" for a FIFO, a socket or a device;
// Io "cannot read {shown}: " and larger_than_memory's text for a file
// larger than file_memory_limit, refused before it is read;
// PathEscape for a link, on the way or as the file. Never blocks on a FIFO.
Result<std::string> read_workspace_file(int workspace_fd, std::string_view normal, const std::string& shown,
                                        const WorkspaceStepHook& before_step = {});

// The steps of a save that write, in their order: the temporary's bytes
// and their flush, the dirty mark `write_file` records, the rename into
// place and the folder's flush, then what `write_file` records once the
// file is in place (the revision, the event).
enum class SaveStep : std::uint8_t { write_temp, flush_temp, mark_dirty, rename, flush_folder, record_revision, log_event };

// Where a save stands when one of its steps is about to run: the folder of
// its temporary (the workspace's `.varnex`) and the temporary's name.
struct SaveSite {
  SaveStep step;
  int temp_folder_fd;
  const std::string& temp_name;
};

// Tests: called just before each step of a save; a failure it answers
// stands for the step's own (a full disk, say), and the save fails there.
using SaveHook = std::function<Result<void>(const SaveSite&)>;

// A save of one file below the open workspace in two halves, so that a
// save that fails after its bytes are in place can still be taken back.
// `stage` makes the missing folders and writes the bytes to a new temporary
// file of the writer's own in the workspace's `.varnex` (so a leftover is
// never listed or sent), write-locked (an open file description lock) from
// its creation until it is renamed or removed, and flushed. `put_in_place`
// exchanges it with the file at the target (files/file_exchange.hpp), checks
// that the target's name now holds the file written (whatever held the
// temporary's name is what a rename moves), and flushes the folder. `keep`
// ends the save: the file that was replaced goes. Destroyed without `keep`,
// the save is taken back: the replaced file (or no file) is at the target
// again, put back from its descriptor when something took its place under
// the temporary's name meanwhile (else the file written stays), and the
// temporary is gone. No entry the save did not find or make is ever left at
// the target.
//
// A link at the target is replaced, not followed; a replaced file keeps its
// permission bits, a new one is 0600. Io "{path} is a folder, not a file"
// when a folder stands there; Io "{path} became a folder while it was saved;
// nothing was saved" when one came meanwhile (it is exchanged back, with
// everything in it); Io "{path} was not saved: its temporary file was
// replaced before it was put in place" when the name did not hold the file
// written.
class StagedSave {
 public:
  struct Parts;

  static Result<StagedSave> stage(int workspace_fd, std::string_view normal, std::string_view bytes,
                                  const WorkspaceStepHook& before_step = {}, const SaveHook& hook = {});
  Result<void> put_in_place();
  void keep();
  // Takes the save back now (what dropping it does): whether the target
  // holds what it held before again (false: the file written stays there,
  // the one entry of the writer's own left to put there). Once only.
  bool take_back();
  // The hook's answer for `step` of this save; success without a hook.
  Result<void> step(SaveStep step) const;

  StagedSave(StagedSave&&) noexcept;
  StagedSave& operator=(StagedSave&&) = delete;
  ~StagedSave();

 private:
  explicit StagedSave(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

// A whole save with nothing recorded beside it: stage, put in place, keep.
Result<void> write_workspace_file(int workspace_fd, std::string_view normal, std::string_view bytes,
                                  const WorkspaceStepHook& before_step = {});

}  // namespace varnex::workspace
