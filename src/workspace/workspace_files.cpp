#include "workspace/workspace_files.hpp"

#include <sys/stat.h>


#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>

#include "command/command_row.hpp"
#include "events/event_log.hpp"
#include "util/file_read.hpp"
#include "util/file_tree.hpp"
#include "util/sha256.hpp"
#include "util/unicode.hpp"
#include "workspace/workspace_path.hpp"

namespace varnex::workspace {
namespace fs = std::filesystem;

namespace {

std::uint64_t current_revision(const session::SessionState& state, std::string_view path) {
  auto rev = state.get_file_revision(path);
  return rev ? *rev : 0;
}

// The revision key of a path: its normal form, or the text itself when it
// has none (the path check that follows refuses it).
std::string revision_key(std::string_view path) {
  auto normal = normal_workspace_path(path);
  return normal ? std::move(*normal) : std::string(path);
}

// Reads a regular file whole. Opened without blocking, so a FIFO or a device
// named by the page never stalls the main thread.
Result<std::string> read_workspace_file(const fs::path& target, const std::string& shown) {
  auto read = read_bounded_regular_file(target, std::numeric_limits<std::size_t>::max(), false);
  if (read) return std::move(read->bytes);
  if (read.error().reason == BoundedReadFailure::NotRegular) {
    std::error_code ec;
    if (!fs::is_directory(target, ec)) return fail(AppError::io(shown + " is not a regular file"));
  }
  return fail(AppError::not_found(shown));
}

}  // namespace

Result<fs::path> resolve_workspace_path(const session::SessionState& state, std::string_view path) {
  auto normal = normal_workspace_path(path);
  if (!normal) return fail(normal.error());
  auto root = state.get_workspace_root();
  if (!root) return fail(root.error());
  return join_workspace_path(*root, *normal);
}

Result<void> walk_workspace_files(const session::SessionState& state, const fs::path& folder, const fs::path& base,
                                  std::vector<WorkspaceFileEntry>& out) {
  // Links are listed as files and never walked: no cycle, nothing outside.
  return walk_tree(folder, {.skipped_folders = {".varnex"}}, [&](const TreeEntry& entry) -> Result<void> {
    auto relative = entry.path.lexically_relative(base);
    if (relative.empty() || *relative.begin() == "..") return {};
    std::string text = utf8_lossy(relative.native());
    std::replace(text.begin(), text.end(), '\\', '/');
    // The size the listing reports: a link's own, never its target's.
    struct stat info {};
    std::uint64_t bytes = ::lstat(entry.path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    out.push_back(WorkspaceFileEntry{text, current_revision(state, text), bytes});
    return {};
  });
}

Result<std::vector<WorkspaceFileEntry>> list_files(session::SessionCore& core) {
  if (auto ok = core.state.require_active_session(); !ok) return fail(ok.error());
  auto root = core.state.get_workspace_root();
  if (!root) return fail(root.error());
  std::vector<WorkspaceFileEntry> out;
  if (auto walked = walk_workspace_files(core.state, *root, *root, out); !walked) return fail(walked.error());
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  return out;
}

Result<WorkspaceFileContent> read_file(session::SessionCore& core, const std::string& path) {
  if (auto ok = core.state.require_active_session(); !ok) return fail(ok.error());
  auto target = resolve_workspace_path(core.state, path);
  if (!target) return fail(target.error());
  auto root = core.state.get_workspace_root();
  if (!root) return fail(root.error());
  std::error_code ec;
  if (fs::exists(*target, ec)) {
    auto real_root = fs::canonical(*root, ec);
    auto real_target = fs::canonical(*target, ec);
    if (!ec) {
      auto rel = real_target.lexically_relative(real_root);
      if (rel.empty() || *rel.begin() == "..") return fail(AppError::path_escape());
    }
  }
  auto content = read_workspace_file(*target, path);
  if (!content) return fail(content.error());
  if (!is_valid_utf8(*content)) return fail(AppError::not_found(path));
  return WorkspaceFileContent{path, std::move(*content), current_revision(core.state, revision_key(path))};
}

Result<WorkspaceFileContent> write_file(session::SessionCore& core, const WriteRequest& req) {
  if (auto ok = core.state.require_active_session(); !ok) return fail(ok.error());
  const std::string key = revision_key(req.path);
  std::uint64_t current = current_revision(core.state, key);
  if (req.rev != current) return fail(AppError::revision_conflict(req.rev, current));
  auto normal = check_workspace_path(req.path);
  if (!normal) return fail(normal.error());
  auto root = core.state.get_workspace_root();
  if (!root) return fail(root.error());
  const fs::path target = join_workspace_path(*root, *normal);
  if (auto inside = check_stays_inside(*root, target); !inside) return fail(inside.error());
  if (auto clear = check_write_target(*root, *normal); !clear) return fail(clear.error());
  if (auto written = replace_workspace_file(*root, target, req.content); !written) return fail(written.error());
  auto next = core.state.bump_file_revision(*normal);
  if (!next) return fail(next.error());
  if (auto marked = core.sync.mark_path_dirty(*normal); !marked) return fail(marked.error());
  nlohmann::json payload = {{"bytes", req.content.size()},
                            {"path", *normal},
                            {"rev", *next},
                            {"sha256", sha256_hex(req.content)}};
  if (auto logged = events::record_local_event(core.state, core.seq, "file_saved", payload); !logged) {
    return fail(logged.error());
  }
  return WorkspaceFileContent{req.path, req.content, *next};
}

void register_workspace_commands(CommandTable& table, session::SessionCore& core) {
  table.add(sync_command(
      "list_files", with_args(), [&core] { return list_files(core); }, json::WriteResult{}));
  table.add(sync_command(
      "read_file", with_args(args::text("path")), [&core](std::string path) { return read_file(core, path); },
      json::WriteResult{}));
  table.add(sync_command(
      "write_file", with_args(args::record<WriteRequest>("req", json::read_argument<WriteRequest>)),
      [&core](WriteRequest req) { return write_file(core, req); }, json::WriteResult{}));
}

}  // namespace varnex::workspace
