// The engineering task the task suites work on, and how a failed result
// prints. Every suite names the same entities, so suites compiled together
// never see two of them.
#pragma once

#include <ostream>
#include <string_view>

#include "error/app_error.hpp"

namespace varnex {
// Failure messages name the error, not its bytes.
inline void PrintTo(const AppError& error, std::ostream* out) { *out << error_message(error); }
}  // namespace varnex

namespace varnex::testing_support {

// Upper-case on purpose: the commands must lower-case it.
inline constexpr std::string_view kTaskId = "0B5E1C1E-3A55-4D1A-9C2B-6F3F7F1E2A10";
inline constexpr std::string_view kTask = "0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a10";

}  // namespace varnex::testing_support
