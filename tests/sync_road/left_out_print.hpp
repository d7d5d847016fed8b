// A left-out entry as a failed check shows it.
#pragma once

#include <ostream>

#include "records/json/json.hpp"
#include "records/session_forms.hpp"

namespace varnex {

inline void PrintTo(const LeftOutEntry& entry, std::ostream* out) { *out << json::to_json_text(entry); }

}  // namespace varnex
