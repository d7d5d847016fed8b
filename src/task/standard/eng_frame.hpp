// Every request of the engineering-task commands goes through here: a new
// platform client, the authorised request, the body and the request's own
// time-out, one send, and the reading of the answer into a record. Nothing
// is retried and nothing is kept between calls. All of it blocks on the
// network: workers only.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "error/app_error.hpp"
#include "task/standard/standard.hpp"
#include "platform/http_client.hpp"
#include "records/json/json.hpp"

namespace varnex::task::standard {

// "/api/eng/attempts/{id}{suffix}" for a checked, lower-case task id.
std::string attempt_path(std::string_view id, std::string_view suffix = {});

// The client's description of a failure without the request's address
// (`url`), its host or its port.
std::string without_address(std::string text, std::string_view url);

// Platform "could not reach Varnex: {}" with the client's description of the
// failure, without the request's address (`url`), its host or its port.
AppError platform_error_unreachable(const platform::TransportError& failure, std::string_view url);

// One exchange: the authorised request of `method` and `path`, the body as
// JSON when given, the time-out when given (else the client's 60 seconds,
// which, like any time-out here, covers the reply's body too), sent once.
// The reply's status is not checked.
Result<platform::HttpReply> eng_send(const EngState& state, std::string_view method, std::string_view path,
                                     const std::optional<std::string>& json_body,
                                     std::optional<std::chrono::seconds> timeout);

// eng_send for a GET whose request `shape` adjusts before it goes out (a
// look at the reply's head, a cap on its body).
Result<platform::HttpReply> eng_send_shaped(const EngState& state, std::string_view path,
                                            const std::function<void(platform::HttpRequest&)>& shape);

// The whole body read as R, only white space after it; otherwise Platform
// "{prefix}: unexpected response ({})" with why the body could not be read,
// or "error decoding response body".
template <class R>
Result<R> eng_decode(const platform::HttpReply& reply, std::string_view prefix) {
  if (reply.body_error) return fail(AppError::platform(fmt::format("{}: unexpected response ({})", prefix, *reply.body_error)));
  auto read = json::read_json<R>(std::string_view(reply.body));
  if (!read) {
    return fail(AppError::platform(fmt::format("{}: unexpected response ({})", prefix, platform::kDecodeBodyError)));
  }
  return std::move(*read);
}

// The reply check with `label`, then the body read as R under the same label.
Result<platform::HttpReply> eng_check(const EngState& state, platform::HttpReply reply, std::string_view label);

template <class R>
Result<R> eng_checked_decode(const EngState& state, platform::HttpReply reply, std::string_view label) {
  auto checked = eng_check(state, std::move(reply), label);
  if (!checked) return fail(checked.error());
  return eng_decode<R>(*checked, label);
}

// GET under the client's 60 seconds, the reply check with `label`, the
// answer read as R.
template <class R>
Result<R> eng_get_json(const EngState& state, std::string_view path, std::string_view label) {
  auto reply = eng_send(state, "GET", path, std::nullopt, std::nullopt);
  if (!reply) return fail(reply.error());
  return eng_checked_decode<R>(state, std::move(*reply), label);
}

// POST of a record body (compact, keys in byte order) with the request's own
// time-out, the reply check with `label`, the answer read as R.
template <class R, class Body>
Result<R> eng_post_json(const EngState& state, const Body& body, std::string_view path, std::string_view label,
                        std::chrono::seconds timeout) {
  auto reply = eng_send(state, "POST", path, json::to_json_text(body), timeout);
  if (!reply) return fail(reply.error());
  return eng_checked_decode<R>(state, std::move(*reply), label);
}

}  // namespace varnex::task::standard
