// Report, Passport project and note identifiers from the page.
#pragma once

#include <string>
#include <string_view>

#include "error/app_error.hpp"

namespace varnex {

// Exactly 36 bytes, untrimmed: "-" at 8, 13, 18 and 23, hexadecimal digits of
// either case elsewhere; the id lower-cased. NotFound "that report" otherwise.
Result<std::string> check_report_id(std::string_view text);

}  // namespace varnex
