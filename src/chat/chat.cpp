/*
 * Sends chat messages to the platform and reads back the conversation and the people who can be
 * messaged. A send runs in a fixed order: session id, checked message, post, then a fresh listing
 * that becomes the answer. The reads need only the session id and make one platform request.
 * Failures travel as error values, and a step that fails ends its command with that error.
 */
#include "chat/chat.hpp"

#include <chrono>

#include <fmt/format.h>

#include "command/command_row.hpp"
#include "sim_api/sim_calls.hpp"
#include "records/json/json.hpp"
#include "util/unicode.hpp"

namespace varnex::chat {

// The id is tested before the text, so when both are blank the caller hears about the missing
// recipient.
Result<OutgoingMessage> prepare_message(std::string_view stakeholder_id, std::string_view text) {
  const std::string_view who = trim_unicode_white_space(stakeholder_id);
  if (who.empty()) return fail(AppError::execution("choose who to message first"));
  const std::string_view body = trim_unicode_white_space(text);
  if (body.empty()) return fail(AppError::execution("message cannot be empty"));
  // Counts characters, not bytes, and only after trimming: 2000 two-byte letters with spaces
  // around them pass, 2001 do not.
  if (count_scalar_values(body) > kMaxMessageChars) {
    return fail(AppError::execution("message too long (max 2000 characters)"));
  }
  // Both views point into the caller's strings, so the message takes its own copies.
  return OutgoingMessage{make_client_msg_id(), std::string(who), std::string(body)};
}

// Relies on unsigned arithmetic wrapping at 64 bits. Each step can be undone, so two different
// states never give the same result. The state is passed by value, so the same input repeats the
// same output.
std::uint64_t splitmix64(std::uint64_t state) {
  std::uint64_t z = state + 0x9E3779B97F4A7C15ULL;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

namespace {

std::uint64_t clock_nanoseconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  // A plain cast would turn -1 into 18446744073709551615, so a clock set before 1970 is held at 0.
  return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
}

}  // namespace

std::string make_client_msg_id() {
  const std::uint64_t first = splitmix64(clock_nanoseconds());
  const std::uint64_t second = splitmix64(clock_nanoseconds());
  // The zero padding keeps the length fixed: a half of 0xff is written as 00000000000000ff.
  return fmt::format("{:016x}{:016x}", first, second);
}

std::string message_body(const OutgoingMessage& message) { return json::to_json_text(message); }

// Lenient field by field: an entry is dropped only for want of a non-empty string id, while
// another field that is missing or of the wrong type keeps its default. {"id":"a","name":5}
// becomes a simulated "Teammate" with an empty role. Repeated ids are kept.
std::vector<StakeholderView> stakeholders_from_content(const nlohmann::json& content) {
  std::vector<StakeholderView> out;
  if (!content.is_object()) return out;
  const auto list = content.find("stakeholders");
  if (list == content.end() || !list->is_array()) return out;
  for (const auto& entry : *list) {
    if (!entry.is_object()) continue;
    const auto id = entry.find("id");
    if (id == entry.end() || !id->is_string() || id->get_ref<const std::string&>().empty()) continue;
    StakeholderView view{.id = id->get<std::string>(), .name = "Teammate", .role = "", .simulated = true};
    if (const auto name = entry.find("name"); name != entry.end() && name->is_string()) view.name = name->get<std::string>();
    if (const auto role = entry.find("role"); role != entry.end() && role->is_string()) view.role = role->get<std::string>();
    if (const auto sim = entry.find("simulated"); sim != entry.end() && sim->is_boolean()) view.simulated = sim->get<bool>();
    out.push_back(std::move(view));
  }
  return out;
}

// A reply that passes the platform check can still say that the teammate did not get the message,
// so the body is looked at as well. Anything short of a clear refusal there counts as accepted.
Result<void> post_message(auth::AuthContext& auth, const platform::PlatformClient& client, std::string_view session_id,
                          const OutgoingMessage& message) {
  auto reply = sim_api::call_platform(auth, client, "POST", sim_api::session_path(session_id, "/messages"),
                                       "send message", message_body(message));
  if (!reply) return fail(reply.error());
  if (reply->body_error) return {};
  const auto body = json::read_json_value(reply->body);
  if (!body || !body->is_object()) return {};
  const auto flag = body->find("teammateUnavailable");
  // Only the JSON boolean true is a refusal; the string "true" or the number 1 is not.
  if (flag == body->end() || !flag->is_boolean() || !flag->get<bool>()) return {};
  std::string reason = "Teammate service unavailable";
  if (const auto r = body->find("unavailableReason"); r != body->end() && r->is_string()) reason = r->get<std::string>();
  // Without a string reason the text reads "teammate_unavailable: Teammate service unavailable".
  return fail(AppError::platform(fmt::format("teammate_unavailable: {}", reason)));
}

// The list is taken from the session's content, fetched anew on each call.
Result<std::vector<StakeholderView>> list_stakeholders(auth::AuthContext& auth, const session::SessionState& state) {
  auto session_id = state.get_platform_session_id();
  if (!session_id) return fail(session_id.error());
  auto session = sim_api::fetch_session(auth, platform::new_platform_client(), *session_id);
  if (!session) return fail(session.error());
  return stakeholders_from_content(session->content);
}

Result<std::vector<sim::PlatformChatMessage>> list_messages(auth::AuthContext& auth,
                                                            const session::SessionState& state) {
  auto session_id = state.get_platform_session_id();
  if (!session_id) return fail(session_id.error());
  auto listed = sim_api::list_session_messages(auth, platform::new_platform_client(), *session_id);
  if (!listed) return fail(listed.error());
  return std::move(listed->messages);
}

// The session is checked before the message, so without one the caller gets that error even for a
// blank text.
Result<std::vector<sim::PlatformChatMessage>> send_message(auth::AuthContext& auth, const session::SessionState& state,
                                                           std::string_view stakeholder_id, std::string_view text) {
  auto session_id = state.get_platform_session_id();
  if (!session_id) return fail(session_id.error());
  auto message = prepare_message(stakeholder_id, text);
  if (!message) return fail(message.error());
  const auto client = platform::new_platform_client();
  if (auto posted = post_message(auth, client, *session_id, *message); !posted) return fail(posted.error());
  // An error from this listing does not mean the message was refused: the post has already been
  // accepted by then.
  auto listed = sim_api::list_session_messages(auth, client, *session_id);
  if (!listed) return fail(listed.error());
  return std::move(listed->messages);
}

// The handlers keep references to the session state and the auth context, so both must outlive the
// table.
void register_chat_commands(CommandTable& table, const session::SessionState& state, auth::AuthContext& auth) {
  table.add(async_command(
      "list_stakeholders", with_args(), [&state, &auth] { return list_stakeholders(auth, state); },
      json::WriteResult{}));
  table.add(async_command(
      "list_messages", with_args(), [&state, &auth] { return list_messages(auth, state); }, json::WriteResult{}));
  table.add(async_command(
      "send_message", with_args(args::text("stakeholderId"), args::text("text")),
      [&state, &auth](const std::string& who, const std::string& text) { return send_message(auth, state, who, text); },
      json::WriteResult{}));
}

}  // namespace varnex::chat
