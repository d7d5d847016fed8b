/*
 * Sends the session calls to the platform and turns the replies into typed results. Requests are
 * built and sent in one helper, which takes the JSON text by reference; the by-value calls pass
 * through it and let the text go, while the lent save gets it back for another try. General calls
 * have their status checked before the reply is read, but state saves take the raw reply, because
 * there a 409 is an outcome and not a failure.
 */
#include "sim_api/sim_calls.hpp"

#include "platform/url.hpp"

namespace varnex::sim_api {

namespace {

// The request sent with `json_body` lent to it and handed back after, so a
// caller may send the same body again without a copy of it.
Result<platform::HttpReply> send_lent(auth::AuthContext& auth, const platform::PlatformClient& client,
                                      std::string_view method, std::string_view path,
                                      std::optional<std::string>& json_body) {
  auto request = platform::build_authorized_request(auth, client, method, path);
  if (!request) return fail(request.error());
  // Moving the text out leaves the optional engaged, so the test after the send still knows that a
  // body was lent. A failure to build the request returns before this, with the text untouched.
  if (json_body) {
    request->json_body(std::move(*json_body));
  } else if (method != "GET") {
    // A bodiless POST still says so (Content-Length: 0) rather than leave
    // the server waiting for one.
    request->body = std::string();
  }
  auto reply = platform::send_request(client.client, *request, kUnreachablePlatform);
  // Runs before the reply is looked at, so the text comes back after a failed send too.
  if (json_body && request->body) *json_body = std::move(*request->body);
  return reply;
}

Result<StateSaveOutcome> state_save_outcome(auth::AuthContext& auth, Result<platform::HttpReply> sent) {
  if (!sent) return fail(sent.error());
  // Has to come before the general status check, so that a conflict reaches the caller as a value.
  // A save based on revision 7 answered by a 409 naming revision 9 gives StateConflicted with 9,
  // not an error.
  if (sent->status == 409) {
    auto conflict = platform::read_reply<sim::StateConflictResponse>(*sent, "bad conflict response");
    if (!conflict) return fail(conflict.error());
    return StateConflicted{conflict->conflict.revision};
  }
  auto reply = platform::check_platform_reply(auth, std::move(*sent), "save state");
  if (!reply) return fail(reply.error());
  auto saved = platform::read_reply<sim::StateOkResponse>(*reply, "bad state response");
  if (!saved) return fail(saved.error());
  return StateSaved{saved->revision};
}

}  // namespace

// Hands back the reply with its status unjudged: a result here means only that an answer arrived.
// The body is this call's own and ends with it.
Result<platform::HttpReply> send_authorized(auth::AuthContext& auth, const platform::PlatformClient& client,
                                            std::string_view method, std::string_view path,
                                            std::optional<std::string> json_body) {
  return send_lent(auth, client, method, path, json_body);
}

Result<platform::HttpReply> call_platform(auth::AuthContext& auth, const platform::PlatformClient& client,
                                          std::string_view method, std::string_view path, std::string_view label,
                                          std::optional<std::string> json_body) {
  auto reply = send_authorized(auth, client, method, path, std::move(json_body));
  if (!reply) return fail(reply.error());
  return platform::check_platform_reply(auth, std::move(*reply), label);
}

// The suffix is appended as it stands, so it brings its own slash: "s1" with "/state" gives
// /api/sim/sessions/s1/state.
std::string session_path(std::string_view session_id, std::string_view suffix) {
  // The id comes from the platform; encoded, it can only ever name one segment.
  return fmt::format("/api/sim/sessions/{}{}", platform::encode_path_segment(session_id), suffix);
}

std::string state_save_body(const StatePatch& patch, std::uint64_t base_revision) {
  nlohmann::json body = json::to_json_value(patch);
  // Set after the patch is converted, so this revision wins over a key of the same name in the
  // patch.
  body["baseRevision"] = base_revision;
  return body.dump();
}

Result<StateSaveOutcome> save_session_state(auth::AuthContext& auth, const platform::PlatformClient& client,
                                            std::string_view session_id, const StatePatch& patch,
                                            std::uint64_t base_revision) {
  return save_session_state_body(auth, client, session_id, state_save_body(patch, base_revision));
}

// Consumes the text; a caller that may have to send it again uses the lent form below.
Result<StateSaveOutcome> save_session_state_body(auth::AuthContext& auth, const platform::PlatformClient& client,
                                                 std::string_view session_id, std::string body) {
  return state_save_outcome(auth, send_authorized(auth, client, "PATCH", session_path(session_id, "/state"),
                                                  std::move(body)));
}

Result<StateSaveOutcome> save_session_state_lent(auth::AuthContext& auth, const platform::PlatformClient& client,
                                                 std::string_view session_id, std::string& body) {
  // Until the text is moved back below, the caller's string holds nothing to rely on. The optional
  // stays engaged throughout, which the dereference there needs.
  std::optional<std::string> lent(std::move(body));
  auto outcome = state_save_outcome(auth, send_lent(auth, client, "PATCH", session_path(session_id, "/state"), lent));
  body = std::move(*lent);
  return outcome;
}

std::string submit_body(const nlohmann::json& answers, const std::optional<FileSnapshot>& snapshot,
                        bool external_ai_disclosed) {
  nlohmann::json body = nlohmann::json::object();
  body["answers"] = answers;
  body["externalAiDisclosed"] = external_ai_disclosed;
  // Without a snapshot the key is left out entirely, not sent as null.
  if (snapshot) body["fileSnapshot"] = json::to_json_value(*snapshot);
  return body.dump();
}

// Takes text that is already built, in the shape submit_body gives it, and reads the reply only
// once its status has passed the check.
Result<sim::SubmitResponse> submit_session_body(auth::AuthContext& auth, const platform::PlatformClient& client,
                                                std::string_view session_id, std::string body) {
  auto reply = call_platform(auth, client, "POST", session_path(session_id, "/submit"), kSubmitLabel, std::move(body));
  if (!reply) return fail(reply.error());
  return platform::read_reply<sim::SubmitResponse>(*reply, kBadSubmitResponse);
}

Result<sim::FullSession> fetch_session(auth::AuthContext& auth, const platform::PlatformClient& client,
                                       std::string_view session_id) {
  return fetch_session_as<sim::FullSession>(auth, client, session_id);
}

Result<sim::MessagesListResponse> list_session_messages(auth::AuthContext& auth, const platform::PlatformClient& client,
                                                        std::string_view session_id) {
  return list_session_messages_as<sim::MessagesListResponse>(auth, client, session_id);
}

Result<sim::SubmitResponse> submit_session(auth::AuthContext& auth, const platform::PlatformClient& client,
                                           std::string_view session_id, const nlohmann::json& answers,
                                           const std::optional<FileSnapshot>& snapshot, bool external_ai_disclosed) {
  return submit_session_as<sim::SubmitResponse>(auth, client, session_id, answers, snapshot, external_ai_disclosed);
}

}  // namespace varnex::sim_api
