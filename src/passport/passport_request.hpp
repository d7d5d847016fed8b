// The request road that the Passport, profile, report and connection
// commands share: one authorised request of a fresh platform client, sent
// once, and the reading of its body as a free JSON value. Each command keeps
// its own labels and failure texts; these only carry them.
//
// Blocks on the network: workers only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "error/app_error.hpp"
#include "platform/http_client.hpp"

namespace varnex::auth {
class AuthContext;
}

namespace varnex::passport {

// The authorised request of `method` and `path` with `body` as compact JSON
// (keys in byte order) when given, under the client's 60 seconds. A send
// that gets no reply fails with Platform "{unreachable}: {description}".
Result<platform::HttpReply> send_authorized(auth::AuthContext& auth, std::string_view method, std::string_view path,
                                            const std::optional<nlohmann::json>& body, std::string_view unreachable);
// The same with a body already written as JSON text.
Result<platform::HttpReply> send_authorized_text(auth::AuthContext& auth, std::string_view method,
                                                 std::string_view path, const std::optional<std::string>& json_text,
                                                 std::string_view unreachable);

// Compact JSON text, keys in byte order; ill-formed UTF-8 replaced.
std::string compact_json(const nlohmann::json& value);

// The whole body as one JSON value (white space may follow it); otherwise
// the reader's text with its position, or the transfer's own failure.
std::expected<nlohmann::json, std::string> read_body_json(const platform::HttpReply& reply);

// The body as JSON, or null when it is empty, unreadable or not JSON.
nlohmann::json body_json_or_null(const platform::HttpReply& reply);

// The member `key` when `value` is an object that has it; nothing for any
// other kind of value.
const nlohmann::json* member(const nlohmann::json& value, std::string_view key);

// The member as a text, when it is one.
std::optional<std::string> text_member(const nlohmann::json& value, std::string_view key);

}  // namespace varnex::passport
