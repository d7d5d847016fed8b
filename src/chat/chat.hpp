// The chat with the scenario's simulated team. The conversation lives on the
// platform; the client checks and posts a message, reads who can be
// messaged from the scenario content, and keeps nothing between calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "error/app_error.hpp"
#include "platform/platform_client.hpp"
#include "command/command_table.hpp"
#include "records/json/json.hpp"
#include "records/session_forms.hpp"
#include "records/sim/sim_records.hpp"
#include "session/session_state.hpp"

namespace varnex::auth {
class AuthContext;
}

namespace varnex::chat {

inline constexpr std::size_t kMaxMessageChars = 2000;

// A message ready to post: both texts trimmed.
struct OutgoingMessage {
  std::string client_msg_id;
  std::string stakeholder_id;
  std::string text;
};
constexpr auto json_declaration(json::tag<OutgoingMessage>) {
  using R = OutgoingMessage;
  return json::record<R>("OutgoingMessage", json::field<&R::client_msg_id>("clientMsgId", json::required),
                         json::field<&R::stakeholder_id>("stakeholderId", json::required),
                         json::field<&R::text>("text", json::required));
}

// The stakeholder id, then the text, trimmed and checked (empty, longer than
// 2,000 characters), before anything is sent.
Result<OutgoingMessage> prepare_message(std::string_view stakeholder_id, std::string_view text);

// One SplitMix64 step from a state: the state plus the golden-ratio
// increment, mixed.
std::uint64_t splitmix64(std::uint64_t state);
// 32 lower-case hex digits: two SplitMix64 steps, each from the clock read
// anew (nanoseconds since 1970, 0 before it).
std::string make_client_msg_id();

// {"clientMsgId","stakeholderId","text"} in that order.
std::string message_body(const OutgoingMessage& message);

// The entries of the content's "stakeholders" array that have a usable id,
// in order; empty when there is no such array.
std::vector<StakeholderView> stakeholders_from_content(const nlohmann::json& content);

// POST "/api/sim/sessions/{id}/messages" and its checks: the reply check
// labelled "send message", then the teammate service's own refusal. A body
// that is not JSON counts as accepted.
Result<void> post_message(auth::AuthContext& auth, const platform::PlatformClient& client, std::string_view session_id,
                          const OutgoingMessage& message);

// The commands: who can be messaged, the conversation, and a send that
// answers with the conversation after it. Each needs only the platform
// session id of the current session.
Result<std::vector<StakeholderView>> list_stakeholders(auth::AuthContext& auth, const session::SessionState& state);
Result<std::vector<sim::PlatformChatMessage>> list_messages(auth::AuthContext& auth,
                                                            const session::SessionState& state);
Result<std::vector<sim::PlatformChatMessage>> send_message(auth::AuthContext& auth, const session::SessionState& state,
                                                           std::string_view stakeholder_id, std::string_view text);

void register_chat_commands(CommandTable& table, const session::SessionState& state, auth::AuthContext& auth);

}  // namespace varnex::chat
