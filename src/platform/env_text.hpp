// Environment settings as text: the platform address here, the sign-in
// service's settings in the desktop configuration.
#pragma once

#include <optional>
#include <string>

namespace varnex::platform {

// Reads an environment variable that counts only when it is set, is UTF-8
// and is not blank; the value comes back trimmed of Unicode white space.
std::optional<std::string> read_env_text(const char* name);

}  // namespace varnex::platform
