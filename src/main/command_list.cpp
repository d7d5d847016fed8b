#include "main/command_list.hpp"

namespace varnex {

void register_all_commands(CommandTable& table, AppState& state) {
  // One line per module, each adding its rows together with their bodies.
  (void)table;
  (void)state;
}

void connect_deep_link_routes(DeepLinkRoutes& routes, AppState& state) {
  (void)routes;
  (void)state;
}

}  // namespace varnex
