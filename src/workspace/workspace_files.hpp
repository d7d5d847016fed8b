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

// Appends an entry for every file below the open workspace that a snapshot
// could carry: what it leaves out by its listing (left_out.hpp: links,
// names it cannot carry, `.git`, FIFOs, devices, folders too deep) or by its
// size is not listed, nor `.varnex` folders and mount roots; nothing is
// followed or opened. A file that is not text is listed (telling it would
// mean reading it); read_file answers it NotFound.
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
