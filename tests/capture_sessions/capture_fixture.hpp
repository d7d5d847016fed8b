// A companion tool's state folder in a temporary folder, written the way the
// tool writes it, and a snapshot of the tree to show the client changed
// nothing in it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/temp_dir.hpp"

namespace varnex::capture_sessions::testing {

namespace fs = std::filesystem;

// A valid version 1 session.json for the folder `id`.
inline nlohmann::json session_json(std::string_view id, std::string_view started_at = "2024-05-01T10:00:00Z") {
  return {{"version", 1},
          {"clientSessionId", id},
          {"serverSessionId", nullptr},
          {"root", "/home/ana/proj"},
          {"label", "Checkout fix"},
          {"consent", {{"projectFiles", true}, {"aiContent", false}}},
          {"status", "recording"},
          {"startedAt", started_at},
          {"stoppedAt", nullptr},
          {"serverStopped", false},
          {"adapters", nlohmann::json::array()}};
}

class ToolTree {
 public:
  ToolTree() { fs::create_directories(sessions()); }

  fs::path root() const { return temp_ / "cli"; }
  fs::path sessions() const { return root() / "capture" / "sessions"; }
  fs::path session_folder(std::string_view id) const { return sessions() / std::string(id); }
  const fs::path& temp() const { return temp_.path(); }

  // Writes sessions/{id}/session.json; returns the session's folder.
  fs::path session(std::string_view id, const nlohmann::json& record) const {
    write(session_folder(id) / "session.json", record.dump());
    return session_folder(id);
  }
  fs::path session(std::string_view id) const { return session(id, session_json(id)); }

  static void write(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // Empty files (or, for a name ending in "/", folders) in a folder.
  static void entries(const fs::path& folder, const std::vector<std::string>& names) {
    fs::create_directories(folder);
    for (const auto& name : names) {
      if (name.ends_with('/')) {
        fs::create_directories(folder / name.substr(0, name.size() - 1));
      } else {
        write(folder / name, "{}");
      }
    }
  }

 private:
  testing_support::TempDir temp_;
};

// Every entry below `root` with its kind, size, times and link target.
inline std::vector<std::string> tree_snapshot(const fs::path& root) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    std::string line = it->path().lexically_relative(root).string() + " " + std::to_string(st.st_mode) + " " +
                       std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                       std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_ctim.tv_sec) + "." +
                       std::to_string(st.st_ctim.tv_nsec);
    if (S_ISLNK(st.st_mode)) line += " -> " + fs::read_symlink(it->path(), ec).string();
    out.push_back(std::move(line));
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace varnex::capture_sessions::testing
