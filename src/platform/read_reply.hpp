// Reading a checked platform reply's body into a record or a free JSON value.
// Any thread.
#pragma once

#include <string_view>

#include <fmt/format.h>

#include "error/app_error.hpp"
#include "platform/http_client.hpp"
#include "records/json/json.hpp"

namespace varnex::platform {

// The reply body read whole as R (one JSON value, nothing after it but white
// space), or Platform "{reading_message}: {description}" where the
// description is why the body could not be read, or "error decoding
// response body".
template <class R>
Result<R> read_reply(const HttpReply& reply, std::string_view reading_message) {
  if (reply.body_error) return fail(AppError::platform(fmt::format("{}: {}", reading_message, *reply.body_error)));
  auto read = json::read_json<R>(std::string_view(reply.body));
  if (!read) return fail(AppError::platform(fmt::format("{}: {}", reading_message, kDecodeBodyError)));
  return std::move(*read);
}

}  // namespace varnex::platform
