// collect_read: one file of a connected project, answered as raw bytes.
#pragma once

#include <string_view>

#include "command/app_state.hpp"
#include "command/command_reply.hpp"
#include "error/app_error.hpp"

namespace varnex::collect {

// The file's bytes, as they are.
Result<RawBytes> collect_read(AppState& state, std::string_view link_id, std::string_view path);

}  // namespace varnex::collect
