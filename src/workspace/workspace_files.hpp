// The editor's commands over the active session's workspace: listing,
// reading and revision-checked saving of its files. The state folder
// `.varnex` is never listed nor reachable by a path.
#pragma once

#include <string>
#include <vector>

#include "command/command_table.hpp"
#include "error/app_error.hpp"
#include "records/argument_records.hpp"
#include "records/session_forms.hpp"
#include "session/session_core.hpp"
#include "workspace/workspace_folder.hpp"

namespace varnex::workspace {

// Appends an entry for every file below the open workspace: links and
// FIFOs as the entries they are, never followed or opened; `.varnex`
// folders and mount roots left out with what they hold.
Result<void> walk_workspace_files(const session::SessionState& state, int workspace_fd,
                                  std::vector<WorkspaceFileEntry>& out, const WorkspaceStepHook& before_step = {});

Result<std::vector<WorkspaceFileEntry>> list_files(session::SessionCore& core);
Result<WorkspaceFileContent> read_file(session::SessionCore& core, const std::string& path);
// A save answers an error only with the file, its revision and its dirty
// mark as they were; `hook` (tests) runs before each step of the save.
Result<WorkspaceFileContent> write_file(session::SessionCore& core, const WriteRequest& req, const SaveHook& hook = {});

// list_files, read_file and write_file: synchronous, main thread.
void register_workspace_commands(CommandTable& table, session::SessionCore& core);

}  // namespace varnex::workspace
