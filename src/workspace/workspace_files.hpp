// The editor's commands over the active session's workspace: listing,
// reading and revision-checked saving of its files. The state folder
// `.varnex` is never listed nor reachable by a path.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "command/command_table.hpp"
#include "error/app_error.hpp"
#include "records/argument_records.hpp"
#include "records/session_forms.hpp"
#include "session/session_core.hpp"

namespace varnex::workspace {

// The path on disk inside the active workspace.
Result<std::filesystem::path> resolve_workspace_path(const session::SessionState& state, std::string_view path);

// Appends an entry for every file below `folder`, relative to `base`.
Result<void> walk_workspace_files(const session::SessionState& state, const std::filesystem::path& folder,
                                  const std::filesystem::path& base, std::vector<WorkspaceFileEntry>& out);

Result<std::vector<WorkspaceFileEntry>> list_files(session::SessionCore& core);
Result<WorkspaceFileContent> read_file(session::SessionCore& core, const std::string& path);
Result<WorkspaceFileContent> write_file(session::SessionCore& core, const WriteRequest& req);

// list_files, read_file and write_file: synchronous, main thread.
void register_workspace_commands(CommandTable& table, session::SessionCore& core);

}  // namespace varnex::workspace
