// The commands over a connected project's files: the scan under its ignore
// rules and the git state, both answered from the project's folder.
#pragma once

#include "command/app_state.hpp"
#include "command/command_table.hpp"

namespace varnex::collect {

// collect_list, collect_git: asynchronous; their walks run on the blocking
// pool.
void register_collect_commands(CommandTable& table, AppState& state);

}  // namespace varnex::collect
