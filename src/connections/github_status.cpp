/*
 * Asks the platform for the GitHub connection and turns the answer into a status record.
 * github_app_status requires a sign-in, sends the request, maps 503 and 404 to fixed states, and
 * only then lets the general reply check turn other failures into errors. A reply that passes is
 * parsed and handed to github_status_from_reply.
 */
#include <fmt/format.h>

#include "auth/auth.hpp"
#include "auth/authorized.hpp"
#include "command/command_row.hpp"
#include "connections/connections.hpp"
#include "passport/passport_request.hpp"

namespace varnex::connections {

namespace {

using passport::member;

// For the states without a connection: the flag is false and both optional fields stay empty.
GithubConnectionStatus fixed(std::string kind, std::string message) {
  return GithubConnectionStatus{std::move(kind), std::move(message), false, std::nullopt, std::nullopt};
}

// The camelCase member, or the snake_case one only when the camelCase key
// is absent altogether.
const nlohmann::json* either_member(const nlohmann::json& reply, std::string_view camel, std::string_view snake) {
  if (const auto* found = member(reply, camel)) return found;
  return member(reply, snake);
}

}  // namespace

GithubConnectionStatus github_status_from_reply(const nlohmann::json& reply) {
  // Only a JSON true counts as connected; a missing member, the text "true" or the number 1 gives
  // "disconnected".
  const auto* connected = member(reply, "connected");
  GithubConnectionStatus status = connected != nullptr && connected->is_boolean() && connected->get<bool>()
                                      ? GithubConnectionStatus{"connected",
                                                               "GitHub App is connected for repository access.", true,
                                                               std::nullopt, std::nullopt}
                                      : fixed("disconnected", "GitHub App is not connected yet.");
  // Read whatever the connected flag says, so a disconnected status can still carry a login.
  if (const auto* login = either_member(reply, "accountLogin", "account_login"); login && login->is_string()) {
    status.accountLogin = login->get<std::string>();
  }
  // The range check keeps the cast from wrapping: 4294967295 is kept, while 4294967296, -1 and 2.5
  // leave the field empty.
  if (const auto* count = either_member(reply, "repositoriesConnected", "repositories_connected");
      count && count->is_number_unsigned() && count->get<std::uint64_t>() <= UINT32_MAX) {
    status.repositoriesConnected = static_cast<std::uint32_t>(count->get<std::uint64_t>());
  }
  return status;
}

Result<GithubConnectionStatus> github_app_status(auth::AuthContext& auth) {
  if (auto signed_in = auth::require_sign_in(auth, "sign in to check GitHub connection status"); !signed_in) {
    return fail(std::move(signed_in.error()));
  }
  auto reply =
      passport::send_authorized(auth, "GET", "/api/integrations/github/status", std::nullopt, "could not reach Varnex");
  if (!reply) return fail(std::move(reply.error()));
  // These two statuses must be handled before check_platform_reply, which takes the reply over by
  // move.
  if (reply->status == 503) {
    // A 503 means "not_configured" only with this exact error text; with other text it is
    // "unavailable".
    const bool not_configured =
        passport::text_member(passport::body_json_or_null(*reply), "error") == "github_app_not_configured";
    return not_configured ? fixed("not_configured", "GitHub App not set up yet on this Varnex environment.")
                          : fixed("unavailable", "GitHub status is unavailable right now.");
  }
  if (reply->status == 404) {
    return fixed("not_available", "GitHub connection status is not available from the server yet.");
  }
  auto checked = platform::check_platform_reply(auth, std::move(*reply), "GitHub status");
  if (!checked) return fail(std::move(checked.error()));
  auto value = passport::read_body_json(*checked);
  if (!value) return fail(AppError::platform(fmt::format("bad GitHub status response: {}", value.error())));
  return github_status_from_reply(*value);
}

// The handler keeps a reference to auth, so auth must outlive the table's use of the command.
void register_connections_commands(CommandTable& table, auth::AuthContext& auth) {
  table.add(async_command(
      "github_app_status", with_args(), [&auth] { return github_app_status(auth); }, json::WriteResult{}));
}

}  // namespace varnex::connections
