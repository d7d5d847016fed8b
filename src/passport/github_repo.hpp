// Code-hosting repository names "owner/name".
#pragma once

#include <string_view>

namespace varnex {

// Exactly one "/"; the owner non-empty ASCII letters, digits and "-"; the
// name non-empty ASCII letters, digits, "-", "." and "_". Not trimmed.
bool is_valid_github_repo(std::string_view text);

}  // namespace varnex
