// The commands over a connected project's files: the scan under its ignore
// rules, the git state and one file's bytes, all answered from the project's
// folder.
#pragma once

#include "command/app_state.hpp"
#include "command/command_table.hpp"

namespace varnex::collect {

// collect_list, collect_git, collect_read: asynchronous; the walks of the
// first two run on the blocking pool, collect_read on its worker.
void register_collect_commands(CommandTable& table, AppState& state);

}  // namespace varnex::collect
