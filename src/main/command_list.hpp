// Every module's commands, registered into the one table.
#pragma once

#include "main/app_state.hpp"
#include "main/command_table.hpp"

namespace varnex {

// Start-up. Calls each module's register_<module>_commands(table, state).
void register_all_commands(CommandTable& table, AppState& state);

}  // namespace varnex
