#include "sync/workspace_snapshot.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "util/file_read.hpp"
#include "util/file_tree.hpp"
#include "util/parallel_for.hpp"
#include "util/unicode.hpp"
#include "workspace/workspace_path.hpp"

namespace varnex::sync {
namespace fs = std::filesystem;

namespace {

AppError cannot_snapshot(std::string_view path, std::string_view reason) {
  return AppError::io(fmt::format("cannot snapshot {}: {}", path, reason));
}

bool is_special_file(fs::file_type type) {
  return type == fs::file_type::fifo || type == fs::file_type::socket || type == fs::file_type::block ||
         type == fs::file_type::character;
}

// What one entry gives the snapshot: a pair, nothing (left out), or the
// failure that ends it.
struct EntrySnapshot {
  std::optional<std::pair<std::string, std::string>> pair;
  std::optional<AppError> failure;
};

EntrySnapshot snapshot_file(const fs::path& root, const TreeEntry& entry) {
  std::string relative = entry.relative.generic_string();
  // A lossy name would name no file when written back, and two such names
  // would collapse into one path.
  if (!is_valid_utf8(relative)) return {{}, cannot_snapshot(utf8_lossy(relative), "the file name is not valid UTF-8")};
  if (relative == "BRIEF.md") return {};
  if (entry.is_link) {
    std::error_code ec;
    if (auto inside = workspace::check_stays_inside(root, fs::weakly_canonical(entry.path, ec)); !inside) {
      return {{}, inside.error()};
    }
  }
  // Never opened: opening a FIFO waits for a writer that may never come.
  if (is_special_file(entry.type)) return {};
  auto read = read_regular_file(entry.path);
  if (!read) return {{}, cannot_snapshot(relative, read.error().text())};
  if (!*read) return {};  // turned into a FIFO or a device since the listing
  if (!is_valid_utf8(**read)) return {{}, cannot_snapshot(relative, "stream did not contain valid UTF-8")};
  return {std::pair(std::move(relative), std::move(**read)), std::nullopt};
}

}  // namespace

Result<void> snapshot_workspace_files(const fs::path& root, FilePairs& out) {
  // The listing first, then the files read side by side: the reads are
  // system calls that the kernel serves in parallel. What is reported
  // follows the listing's order, so the first failure is the one a walk
  // that read as it went would meet.
  std::vector<TreeEntry> entries;
  const auto walked = walk_tree(root, {.skipped_folders = {".varnex"}, .enter_linked_folders = true},
                                [&](const TreeEntry& entry) -> Result<void> {
                                  entries.push_back(entry);
                                  return {};
                                });
  std::vector<EntrySnapshot> taken(entries.size());
  parallel_for(entries.size(), io_batch_threads(),
               [&](std::size_t i) { taken[i] = snapshot_file(root, entries[i]); });
  for (EntrySnapshot& one : taken) {
    if (one.failure) return fail(std::move(*one.failure));
    if (one.pair) out.push_back(std::move(*one.pair));
  }
  return walked;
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
