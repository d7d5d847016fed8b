#include "sync/workspace_snapshot.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "util/unicode.hpp"
#include "workspace/workspace_path.hpp"

namespace varnex::sync {
namespace fs = std::filesystem;

namespace {

Result<void> walk(const fs::path& root, const fs::path& folder, FilePairs& out) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return fail(io_error_to_app_error(ec));
  std::vector<fs::directory_entry> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(io_error_to_app_error(ec));
    entries.push_back(*it);
  }
  for (const auto& entry : entries) {
    const bool link = entry.is_symlink(ec);
    if (entry.is_directory(ec)) {
      if (entry.path().filename() == ".varnex") continue;
      // A linked folder is not entered: it could lead anywhere.
      if (link) continue;
      if (auto walked = walk(root, entry.path(), out); !walked) return walked;
      continue;
    }
    std::string relative = utf8_lossy(entry.path().lexically_relative(root).generic_string());
    if (relative == "BRIEF.md") continue;
    if (link) {
      if (auto inside = workspace::check_stays_inside(root, fs::weakly_canonical(entry.path(), ec)); !inside) {
        return inside;
      }
    }
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    if (!in || in.bad()) {
      return fail(AppError::io(fmt::format("cannot snapshot {}: {}", relative, std::strerror(errno))));
    }
    std::string content = std::move(text).str();
    if (!is_valid_utf8(content)) {
      return fail(AppError::io(fmt::format("cannot snapshot {}: stream did not contain valid UTF-8", relative)));
    }
    out.emplace_back(std::move(relative), std::move(content));
  }
  return {};
}

}  // namespace

Result<void> snapshot_workspace_files(const fs::path& root, FilePairs& out) { return walk(root, root, out); }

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
