// base64url without padding (RFC 4648 section 5).
#pragma once

#include <string>
#include <string_view>

namespace varnex::platform {

std::string base64url_encode(std::string_view bytes);

}  // namespace varnex::platform
