// The sign-in's commands, and its wiring into the process.
#include "auth/auth.hpp"
#include "command/command_row.hpp"

namespace varnex::auth {

void register_auth_commands(CommandTable& table, AppState&) {
  table.add(sync_command("auth_session", with_args(), [] { return auth_session(); }, write_auth_status));
  table.add(sync_command("auth_sign_in", with_args(args::app()),
                         [](std::reference_wrapper<AppHandle> app) { return auth_sign_in(app.get()); }));
  table.add(sync_command("auth_sign_out", with_args(args::app()),
                         [](std::reference_wrapper<AppHandle> app) { auth_sign_out(app.get()); }));
  table.add(sync_command(
      "auth_complete_link", with_args(args::app(), args::text("url")),
      [](std::reference_wrapper<AppHandle> app, const std::string& url) { return auth_complete_link(app.get(), url); }));
}

}  // namespace varnex::auth
