// One folder of the tool's tree, listed once: its entries' names and whether
// each is a real folder (a link is never one, wherever it leads).
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "capture_sessions/capture_sessions.hpp"

namespace varnex::capture_sessions::detail {

struct ListedEntry {
  std::string name;  // the bytes the system gave, for building paths
  std::string text;  // as text, undecodable bytes replaced by U+FFFD
  bool real_folder = false;
};

// Every entry but "." and ".." of the folder `name` in the open folder
// `dir_fd` (AT_FDCWD and a path for a folder named whole), a link there
// followed as the tool's own paths are; the system's errno when the folder
// cannot be opened or listed. An entry whose kind cannot be examined is not
// a real folder.
std::expected<std::vector<ListedEntry>, int> list_folder_at(int dir_fd, const char* name);

// stat(2) follows links: true when the path leads to a folder.
bool is_folder(const std::filesystem::path& path);

// Tests: called with a session folder's name just before it is opened, to
// change the tree at that step.
using BeforeOpeningSession = std::function<void(const std::string& name)>;
Result<CaptureSessionList> list_capture_sessions_in(const std::filesystem::path& state_root,
                                                    const BeforeOpeningSession& before_opening);

}  // namespace varnex::capture_sessions::detail
