// Text helpers of the platform layer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varnex::platform::detail {

// Whether the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// Decodes UTF-8, each maximal invalid subsequence becoming U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Removes Unicode White_Space from both ends (the text must be UTF-8).
std::string_view trim_unicode_space(std::string_view text);

// Reads an environment variable that counts only when it is set, is UTF-8
// and is not blank; the value comes back trimmed.
std::optional<std::string> read_env_text(const char* name);

}  // namespace varnex::platform::detail
