// Whole-file helpers for tests: read a file's bytes, write a file with its
// folders.
#pragma once

#include <filesystem>
#include <fstream>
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

// The same two under the names the task suites use.
inline std::string read_text(const std::filesystem::path& path) { return slurp(path); }
inline void write_text(const std::filesystem::path& path, std::string_view text) { put(path, text); }

}  // namespace varnex::testing_support
