// The support snapshot of the command diagnostics: version and platform, the
// platform host, the session and its sync, counts of workspace files and of
// logged events, and the recent errors.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "diagnostics/app_error.hpp"
#include "session/session_core.hpp"

namespace varnex::session {

// Files below `folder`, `.varnex` folders left out.
Result<std::uint64_t> count_workspace_files(const std::filesystem::path& folder);

// The summary's JSON text; nothing here fails, every missing piece has its
// default.
std::string diagnostics(SessionCore& core);

}  // namespace varnex::session
