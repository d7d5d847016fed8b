// The names of the writers' temporary files: each a new, unguessable name of
// its writer's own beside the target's, so no two writers share one and
// nothing can be planted at a temporary's name before it exists.
#pragma once

#include <string>
#include <string_view>

namespace varnex {

// A new temporary's name for the target `name` (one component): 32 random
// hexadecimal digits after its stem and before "json.tmp" for a JSON file
// ("links.json" → "links.<hex>.json.tmp"), after the whole name and before
// "tmp" for any other ("Varnex.AppImage" → "Varnex.AppImage.<hex>.tmp").
std::string new_temp_name(std::string_view name);

// Whether `entry` is a name new_temp_name gives for `name`.
bool is_temp_name_of(std::string_view entry, std::string_view name);

// The name of the lock the writers of `name` take: "{name}.lock".
std::string writer_lock_name(std::string_view name);

}  // namespace varnex
