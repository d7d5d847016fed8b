// Task ids: the canonical lower-case text form of a UUID. File names,
// folder names and URL paths are built only from this form.
#pragma once

#include <string>
#include <string_view>

#include "error/app_error.hpp"

namespace varnex {

// Trims Unicode white space, checks the 8-4-4-4-12 hexadecimal form (the
// version and variant digits are not checked) and lowers the letters.
// Anything else fails with NotFound "engineering task".
Result<std::string> validate_attempt_id(std::string_view text);

}  // namespace varnex
