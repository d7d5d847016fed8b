// The reason a peer gives in the body of a refused reply.
// Any thread: a pure function of its argument.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varnex::platform {

// The `error` text of a refusal's body: the body read whole as one JSON value
// by the strict reader, when that is an object whose "error" is a text (of a
// repeated key, the last). None for any other body; the caller says what
// stands in its place.
std::optional<std::string> refusal_error_text(std::string_view body);

}  // namespace varnex::platform
