// The state of the platform's GitHub App connection for the signed-in
// candidate. Three answers of the platform (status not offered, App not set
// up, status unavailable) are states of their own, not errors.
//
// Threads: github_app_status runs on a worker and blocks on the network;
// github_status_from_reply is a pure function.
#pragma once

#include <nlohmann/json.hpp>

#include "command/command_table.hpp"
#include "error/app_error.hpp"
#include "records/passport/passport.hpp"

namespace varnex::auth {
class AuthContext;
}

namespace varnex::connections {

using records::passport::GithubConnectionStatus;

// The record of a 2xx reply's JSON value; never fails.
GithubConnectionStatus github_status_from_reply(const nlohmann::json& reply);

Result<GithubConnectionStatus> github_app_status(auth::AuthContext& auth);

void register_connections_commands(CommandTable& table, auth::AuthContext& auth);

}  // namespace varnex::connections
