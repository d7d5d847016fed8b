#include "workspace/workspace_files.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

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

}  // namespace

Result<fs::path> resolve_workspace_path(const session::SessionState& state, std::string_view path) {
  if (auto ok = check_workspace_path(path); !ok) return fail(ok.error());
  auto root = state.get_workspace_root();
  if (!root) return fail(root.error());
  return join_workspace_path(*root, path);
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
  auto bytes = read_file_bytes(*target);
  if (!bytes || fs::is_directory(*target, ec)) return fail(AppError::not_found(path));
  std::string content = std::move(*bytes);
  if (!is_valid_utf8(content)) return fail(AppError::not_found(path));
  return WorkspaceFileContent{path, std::move(content), current_revision(core.state, path)};
}

Result<WorkspaceFileContent> write_file(session::SessionCore& core, const WriteRequest& req) {
  if (auto ok = core.state.require_active_session(); !ok) return fail(ok.error());
  std::uint64_t current = current_revision(core.state, req.path);
  if (req.rev != current) return fail(AppError::revision_conflict(req.rev, current));
  auto target = resolve_workspace_path(core.state, req.path);
  if (!target) return fail(target.error());
  auto root = core.state.get_workspace_root();
  if (!root) return fail(root.error());
  if (auto inside = check_stays_inside(*root, *target); !inside) return fail(inside.error());
  if (auto written = replace_workspace_file(*root, *target, req.content); !written) return fail(written.error());
  auto next = core.state.bump_file_revision(req.path);
  if (!next) return fail(next.error());
  core.sync.mark_path_dirty(req.path);
  nlohmann::json payload = {{"bytes", req.content.size()},
                            {"path", req.path},
                            {"rev", *next},
                            {"sha256", sha256_hex(req.content)}};
  if (auto logged = events::record_local_event(core.state, core.seq, "file_saved", payload); !logged) {
    return fail(logged.error());
  }
  return WorkspaceFileContent{req.path, req.content, *next};
}

}  // namespace varnex::workspace
