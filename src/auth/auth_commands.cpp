// The sign-in's commands, and its wiring into the process.
#include "auth/auth.hpp"
#include "command/command_row.hpp"

namespace varnex::auth {

// The handlers hold the sign-in inside `state` by reference, so `state` must outlive the table and
// every call made through it.
void register_auth_commands(CommandTable& table, AppState& state) {
  AuthContext& auth = state.auth;
  // The status goes out through write_auth_status, which also makes the "auth-changed" payload, so
  // a listener reads one shape from both.
  table.add(sync_command(
      "auth_session", with_args(), [&auth] { return auth_session(auth); }, write_auth_status));
  table.add(sync_command("auth_sign_in", with_args(args::app()),
                         [&auth](std::reference_wrapper<AppHandle> app) { return auth_sign_in(auth, app.get()); }));
  table.add(sync_command("auth_sign_out", with_args(args::app()),
                         [&auth](std::reference_wrapper<AppHandle> app) { auth_sign_out(auth, app.get()); }));
  table.add(sync_command("auth_complete_link", with_args(args::app(), args::text("url")),
                         [&auth](std::reference_wrapper<AppHandle> app, const std::string& url) {
                           return auth_complete_link(auth, app.get(), url);
                         }));
}

}  // namespace varnex::auth
