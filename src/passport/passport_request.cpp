/*
 * Sends authorised requests to the platform and reads JSON out of the replies. A JSON body is
 * turned into text and passed to the text-sending function, which builds the request and sends it.
 * The reading helpers build on one another, from parsing a body to fetching a string member, and
 * the lenient ones give null or nothing instead of an error.
 */
#include "passport/passport_request.hpp"

#include "auth/authorized.hpp"
#include "platform/platform_client.hpp"
#include "records/json/json.hpp"

namespace varnex::passport {

std::string compact_json(const nlohmann::json& value) {
  // Indent -1 keeps the text on one line. The replace handler puts U+FFFD where a string holds
  // invalid UTF-8; the default handler would throw.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<platform::HttpReply> send_authorized_text(auth::AuthContext& auth, std::string_view method,
                                                 std::string_view path, const std::optional<std::string>& json_text,
                                                 std::string_view unreachable) {
  const auto client = platform::new_platform_client();
  auto request = platform::build_authorized_request(auth, client, method, path);
  if (!request) return fail(std::move(request.error()));
  // No text means no body is set, while a JSON null passed to send_authorized is sent as the text
  // "null".
  if (json_text) request->json_body(*json_text);
  return platform::send_request(client.client, *request, unreachable);
}

Result<platform::HttpReply> send_authorized(auth::AuthContext& auth, std::string_view method, std::string_view path,
                                            const std::optional<nlohmann::json>& body, std::string_view unreachable) {
  return send_authorized_text(auth, method, path, body ? std::optional<std::string>(compact_json(*body)) : std::nullopt,
                              unreachable);
}

std::expected<nlohmann::json, std::string> read_body_json(const platform::HttpReply& reply) {
  // A body that failed to arrive is reported before any parsing, so partial text is not read as
  // JSON.
  if (reply.body_error) return std::unexpected(*reply.body_error);
  auto value = json::read_json_value(reply.body);
  if (!value) return std::unexpected(value.error().display());
  return std::move(*value);
}

nlohmann::json body_json_or_null(const platform::HttpReply& reply) {
  auto value = read_body_json(reply);
  return value ? std::move(*value) : nlohmann::json(nullptr);
}

// The pointer refers into `value`, so it must not outlive it; never keep the result of a call on a
// temporary.
const nlohmann::json* member(const nlohmann::json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const auto found = value.find(std::string(key));
  return found == value.end() ? nullptr : &*found;
}

std::optional<std::string> text_member(const nlohmann::json& value, std::string_view key) {
  const auto* found = member(value, key);
  if (found == nullptr || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace varnex::passport
