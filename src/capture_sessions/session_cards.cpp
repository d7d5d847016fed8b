// A captured session's cards, fetched for the candidate signed in to the
// client (never with the tool's own sign-in) and handed on unchanged.
#include "auth/auth.hpp"
#include "auth/authorized.hpp"
#include "capture_sessions/capture_sessions.hpp"
#include "platform/platform_client.hpp"
#include "platform/read_reply.hpp"
#include "reports/report_id.hpp"

namespace varnex::capture_sessions {

Result<nlohmann::json> capture_session_cards(auth::AuthContext& auth, std::string_view server_session_id) {
  // Sign-in first: a signed-out candidate is sent to sign in whatever the id.
  if (auto signed_in = auth::require_sign_in(auth, "sign in first, then open the session's cards"); !signed_in) {
    return fail(signed_in.error());
  }
  auto id = check_report_id(server_session_id);
  if (!id) return fail(AppError::not_found("that capture session"));

  const auto client = platform::new_platform_client();
  auto request = platform::build_authorized_request(auth, client, "GET", "/api/capture/sessions/" + *id + "/cards");
  if (!request) return fail(request.error());
  auto reply = platform::send_request(client.client, *request);
  if (!reply) return fail(reply.error());
  if (reply->status == 404) return fail(AppError::not_found("this capture session for the account signed in to this app"));
  auto checked = platform::check_platform_reply(auth, std::move(*reply), "load session cards");
  if (!checked) return fail(checked.error());
  return platform::read_reply<nlohmann::json>(*checked, "bad session cards response");
}

}  // namespace varnex::capture_sessions
