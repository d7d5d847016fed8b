#include "sync/workspace_snapshot.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "util/file_read.hpp"
#include "util/file_tree.hpp"
#include "util/unicode.hpp"
#include "workspace/workspace_path.hpp"

namespace varnex::sync {
namespace fs = std::filesystem;

namespace {

Result<void> snapshot_file(const fs::path& root, const TreeEntry& entry, FilePairs& out) {
  // A linked folder is not entered: it could lead anywhere.
  if (entry.leads_to_folder) return {};
  std::string relative = utf8_lossy(entry.relative.generic_string());
  if (relative == "BRIEF.md") return {};
  if (entry.is_link) {
    std::error_code ec;
    if (auto inside = workspace::check_stays_inside(root, fs::weakly_canonical(entry.path, ec)); !inside) {
      return inside;
    }
  }
  auto read = read_file_bytes(entry.path);
  if (!read) return fail(AppError::io(fmt::format("cannot snapshot {}: {}", relative, std::strerror(errno))));
  std::string content = std::move(*read);
  if (!is_valid_utf8(content)) {
    return fail(AppError::io(fmt::format("cannot snapshot {}: stream did not contain valid UTF-8", relative)));
  }
  out.emplace_back(std::move(relative), std::move(content));
  return {};
}

}  // namespace

Result<void> snapshot_workspace_files(const fs::path& root, FilePairs& out) {
  return walk_tree(root, {.skipped_folders = {".varnex"}},
                   [&](const TreeEntry& entry) { return snapshot_file(root, entry, out); });
}

Result<FilePairs> sorted_workspace_snapshot(const fs::path& root) {
  FilePairs files;
  if (auto taken = snapshot_workspace_files(root, files); !taken) return fail(taken.error());
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return files;
}

nlohmann::json build_files_snapshot(const std::vector<std::pair<std::string, std::string>>& files) {
  nlohmann::json out = nlohmann::json::object();
  out["files"] = nlohmann::json::object();
  for (const auto& [path, text] : files) out["files"][path] = text;
  return out;
}

bool left_out_of_snapshot(std::string_view path) {
  if (path == "BRIEF.md") return true;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (path.substr(start, end - start) == ".varnex") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace varnex::sync
