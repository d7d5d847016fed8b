// The reply a command sends for a failure, and the record of it in the
// recent-error log: every failure that reaches the page is kept.
#pragma once

#include <nlohmann/json.hpp>

#include "error/app_error.hpp"

namespace varnex {

class RecentErrorLog;

// Consumes the error, records it in `errors` (null: nowhere, as a test that
// only reads the reply) and returns the reply.
nlohmann::ordered_json into_ipc_error(AppError error, RecentErrorLog* errors);

}  // namespace varnex
