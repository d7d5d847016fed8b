// What the workspace's snapshot, its listing and its prune leave out of the
// candidate's files, told from a walk's entry without opening it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "files/file_tree.hpp"
#include "records/enums.hpp"

namespace varnex::workspace {

// The folder a tool keeps its own state in (git's; a virtual environment,
// told by its "pyvenv.cfg"): left out whole, at any depth, and named once.
inline constexpr std::string_view kToolFolder = ".git";

// Why an entry of a walk below the workspace (links not followed) is left
// out, from what the listing tells alone: a link, wherever it leads; a name
// that is not UTF-8, or that the path rule would read as another path (a
// "\") or refuse (":" or ".."); a tool's folder (git's, a virtual
// environment); a folder deeper than
// kMaxFolderDepth; a FIFO, socket or device (never opened). None for a plain
// file or folder; a mount's root is the caller's to pass over.
std::optional<LeftOutReason> left_out_by_listing(const TreeEntry& entry);

// Whether a name of the workspace can be carried as it is: UTF-8, and one
// path component the path rule takes unchanged.
bool is_carried_name(std::string_view name);

// The entry's path as the sync summary names it: "/" between names, U+FFFD
// for what is not UTF-8, and a folder left out whole with a "/" after it.
std::string left_out_path(const TreeEntry& entry);

}  // namespace varnex::workspace
