// The workspace's files as (path, text) pairs: what a sync sends and a
// submission hands in.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "diagnostics/app_error.hpp"

namespace varnex::sync {

using FilePairs = std::vector<std::pair<std::string, std::string>>;

// Every file below `root`, its path relative to it with "/" separators and
// its whole content as UTF-8 text, in listing order. Folders named
// `.varnex` are skipped at any depth, and so is the root's own `BRIEF.md`.
// Io "cannot snapshot {path}: {reason}" for a file that cannot be read or is
// not UTF-8; PathEscape for a link that leads outside the root. Pairs added
// before a failure stay in `out`.
Result<void> snapshot_workspace_files(const std::filesystem::path& root, FilePairs& out);

// Whether a "/"-separated relative path is one a snapshot never holds: the
// root's `BRIEF.md` or anything inside a `.varnex` folder.
bool left_out_of_snapshot(std::string_view path);

// The snapshot sorted by path, byte by byte.
Result<FilePairs> sorted_workspace_snapshot(const std::filesystem::path& root);

// The workspace value of a state save: {"files": {path: text, …}} in byte
// order of the paths; a later pair of one path wins.
nlohmann::json build_files_snapshot(const std::vector<std::pair<std::string, std::string>>& files);

}  // namespace varnex::sync
