// The platform calls of one simulation session, and the road every session
// call shares: an authorised request, a send that names an unreachable
// platform, the reply check under a short label and the reading of the body
// into a record. Nothing here keeps state or retries; callers update their
// own state from the results. Every call may block on the network: workers
// only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "error/app_error.hpp"
#include "auth/authorized.hpp"
#include "platform/http_client.hpp"
#include "platform/platform_client.hpp"
#include "platform/read_reply.hpp"
#include "records/json/json.hpp"
#include "records/session_forms.hpp"
#include "records/sim/sim_records.hpp"

namespace varnex::sim_api {

inline constexpr std::string_view kUnreachablePlatform = "could not reach platform";

// The authorised request of a method and path, with a JSON body when given,
// sent; a failed send is Platform "could not reach platform: {}". The reply is
// not checked. The body is moved into the request, never copied: a state save
// carries the whole workspace.
Result<platform::HttpReply> send_authorized(auth::AuthContext& auth, const platform::PlatformClient& client,
                                            std::string_view method, std::string_view path,
                                            std::optional<std::string> json_body = std::nullopt);

// send_authorized, then check_platform_reply with the label.
Result<platform::HttpReply> call_platform(auth::AuthContext& auth, const platform::PlatformClient& client,
                                          std::string_view method, std::string_view path, std::string_view label,
                                          std::optional<std::string> json_body = std::nullopt);

// The platform stored the state under a new revision.
struct StateSaved {
  std::uint64_t revision = 0;
  bool operator==(const StateSaved&) const = default;
};
// The platform refused: its state moved past the base revision.
struct StateConflicted {
  std::uint64_t revision = 0;
  bool operator==(const StateConflicted&) const = default;
};
using StateSaveOutcome = std::variant<StateSaved, StateConflicted>;

// The state-save body: the patch's present fields and "baseRevision", keys in
// byte order. (The record writer cannot fail, so neither can this.)
std::string state_save_body(const StatePatch& patch, std::uint64_t base_revision);

// PATCH "/api/sim/sessions/{id}/state". A 409 is the Conflicted outcome, read
// before the common reply check.
Result<StateSaveOutcome> save_session_state(auth::AuthContext& auth, const platform::PlatformClient& client,
                                            std::string_view session_id, const StatePatch& patch,
                                            std::uint64_t base_revision);
// The same with the body already written (the text state_save_body gives),
// sent as it is: a caller that writes the workspace straight into the body
// holds it once.
Result<StateSaveOutcome> save_session_state_body(auth::AuthContext& auth, const platform::PlatformClient& client,
                                                 std::string_view session_id, std::string body);

// The same lending the body to the request and handing it back, whatever
// the outcome: a caller that may send it again (after a conflict, from
// another base) holds one copy of it.
Result<StateSaveOutcome> save_session_state_lent(auth::AuthContext& auth, const platform::PlatformClient& client,
                                                 std::string_view session_id, std::string& body);

// The submit body: "answers", "externalAiDisclosed" and, when given,
// "fileSnapshot", keys in byte order.
std::string submit_body(const nlohmann::json& answers, const std::optional<FileSnapshot>& snapshot,
                                bool external_ai_disclosed);

// "/api/sim/sessions/{id}" followed by a suffix; the id as one path segment.
std::string session_path(std::string_view session_id, std::string_view suffix = {});

// The reading messages and labels of the session record calls.
inline constexpr std::string_view kFetchSessionLabel = "fetch session";
inline constexpr std::string_view kBadSessionPayload = "bad session payload";
inline constexpr std::string_view kListMessagesLabel = "list messages";
inline constexpr std::string_view kBadMessagesResponse = "bad messages response";
inline constexpr std::string_view kSubmitLabel = "submit";
inline constexpr std::string_view kBadSubmitResponse = "bad submit response";

// The session record calls, read as a record of the caller's choice (a free
// value for callers that look at one member only).

// GET of the session.
template <class FullSession>
Result<FullSession> fetch_session_as(auth::AuthContext& auth, const platform::PlatformClient& client,
                                     std::string_view session_id) {
  auto reply = call_platform(auth, client, "GET", session_path(session_id), kFetchSessionLabel);
  if (!reply) return fail(reply.error());
  return platform::read_reply<FullSession>(*reply, kBadSessionPayload);
}

// GET of the session's messages.
template <class MessagesList>
Result<MessagesList> list_session_messages_as(auth::AuthContext& auth, const platform::PlatformClient& client,
                                              std::string_view session_id) {
  auto reply = call_platform(auth, client, "GET", session_path(session_id, "/messages"), kListMessagesLabel);
  if (!reply) return fail(reply.error());
  return platform::read_reply<MessagesList>(*reply, kBadMessagesResponse);
}

// POST of the submission.
template <class SubmitAnswer>
Result<SubmitAnswer> submit_session_as(auth::AuthContext& auth, const platform::PlatformClient& client,
                                       std::string_view session_id, const nlohmann::json& answers,
                                       const std::optional<FileSnapshot>& snapshot, bool external_ai_disclosed) {
  auto reply = call_platform(auth, client, "POST", session_path(session_id, "/submit"), kSubmitLabel,
                             submit_body(answers, snapshot, external_ai_disclosed));
  if (!reply) return fail(reply.error());
  return platform::read_reply<SubmitAnswer>(*reply, kBadSubmitResponse);
}

Result<sim::FullSession> fetch_session(auth::AuthContext& auth, const platform::PlatformClient& client,
                                       std::string_view session_id);
// The POST of a submission whose body is already written (the text
// submit_body gives), moved into the request, never copied.
Result<sim::SubmitResponse> submit_session_body(auth::AuthContext& auth, const platform::PlatformClient& client,
                                                std::string_view session_id, std::string body);
Result<sim::MessagesListResponse> list_session_messages(auth::AuthContext& auth, const platform::PlatformClient& client,
                                                        std::string_view session_id);
Result<sim::SubmitResponse> submit_session(auth::AuthContext& auth, const platform::PlatformClient& client,
                                           std::string_view session_id, const nlohmann::json& answers,
                                           const std::optional<FileSnapshot>& snapshot, bool external_ai_disclosed);

}  // namespace varnex::sim_api
