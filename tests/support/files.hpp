// Whole-file helpers for tests: read a file's bytes, write a file with its
// folders.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>

namespace varnex::testing_support {

inline std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return std::move(out).str();
}

inline void put(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Every entry below `folder`, links not followed: a file's content, or
// "link" or "folder" (what the swap tests compare before and after).
inline std::map<std::string, std::string> tree_of(const std::filesystem::path& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string relative = entry.path().lexically_relative(folder).string();
    if (entry.is_symlink()) entries[relative] = "link";
    else if (entry.is_directory()) entries[relative] = "folder";
    else entries[relative] = slurp(entry.path());
  }
  return entries;
}

// The same two under the names the task suites use.
inline std::string read_text(const std::filesystem::path& path) { return slurp(path); }
inline void write_text(const std::filesystem::path& path, std::string_view text) { put(path, text); }

}  // namespace varnex::testing_support
