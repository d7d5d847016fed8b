// State files are written whole and never left half-written: the bytes go
// to a temporary file beside the target, reach the disk, and then replace
// the target in one rename.
#pragma once

#include <filesystem>
#include <string_view>

#include "diagnostics/app_error.hpp"

namespace varnex {

// The temporary file of a target: its last extension replaced by
// "json.tmp" ("links.json" → "links.json.tmp", "archive.zip" →
// "archive.json.tmp", "README" → "README.json.tmp"), in the same folder.
std::filesystem::path atomic_temp_path(const std::filesystem::path& target);

// Creates the missing parent folders, writes `bytes` unchanged to the
// temporary file, flushes it to the device, renames it over the target and
// flushes the folder. Fails with Io naming the failing step's system error;
// the target then keeps its previous content and the temporary file may
// remain. Writers of one target must not overlap (they share the temporary
// file); callers serialise them.
Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view bytes);

}  // namespace varnex
