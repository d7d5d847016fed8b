// Every module's commands, registered into the one table.
#pragma once

#include "command/app_state.hpp"
#include "command/command_table.hpp"
#include "main/deep_link_handoff.hpp"

namespace varnex::task::authored {
struct AuthoredState;
}
namespace varnex::task::editor {
struct EditorState;
}

namespace varnex {

// The task family's states the Core owns beside AppState, which sits below
// the family and so cannot name them; handed to their rows by reference.
struct TaskStates {
  task::authored::AuthoredState& authored;
  task::editor::EditorState& editor;
};

// Start-up. Calls each module's register_<module>_commands(table, state).
void register_all_commands(CommandTable& table, AppState& state, const TaskStates& tasks);

// Start-up. Points the routes at the module that handles deep links.
void connect_deep_link_routes(DeepLinkRoutes& routes, AppState& state);

}  // namespace varnex
