// One folder of the tool's tree, listed once: its entries' names and whether
// each is a real folder (a link is never one, wherever it leads).
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace varnex::capture_sessions::detail {

struct ListedEntry {
  std::string name;  // the bytes the system gave, for building paths
  std::string text;  // as text, undecodable bytes replaced by U+FFFD
  bool real_folder = false;
};

// Every entry but "." and ".."; the system's errno when the folder cannot be
// opened. An entry whose kind cannot be examined is not a real folder, and
// a read that fails part way ends the listing with what was read.
std::expected<std::vector<ListedEntry>, int> list_folder(const std::filesystem::path& folder);

// stat(2) follows links: true when the path leads to a folder.
bool is_folder(const std::filesystem::path& path);

}  // namespace varnex::capture_sessions::detail
