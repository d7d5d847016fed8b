#include "util/file_tree.hpp"

#include <algorithm>
#include <system_error>

namespace varnex {
namespace {

namespace fs = std::filesystem;

Result<void> walk_folder(const fs::path& root, const fs::path& folder, const TreeWalkOptions& options,
                         const TreeVisit& visit, const FolderDone& folder_done) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return fail(io_error_to_app_error(ec));
  std::vector<fs::directory_entry> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(io_error_to_app_error(ec));
    entries.push_back(*it);
  }
  if (ec) return fail(io_error_to_app_error(ec));
  for (const auto& entry : entries) {
    std::error_code ignored;
    const bool is_link = entry.is_symlink(ignored);
    const bool is_folder = entry.is_directory(ignored);
    if (is_folder && !is_link) {
      const auto& skipped = options.skipped_folders;
      if (std::find(skipped.begin(), skipped.end(), entry.path().filename().string()) != skipped.end()) continue;
      if (auto walked = walk_folder(root, entry.path(), options, visit, folder_done); !walked) return walked;
      if (folder_done) folder_done(entry.path());
      continue;
    }
    const TreeEntry visited{entry.path(), entry.path().lexically_relative(root), is_link, is_link && is_folder};
    if (auto r = visit(visited); !r) return r;
  }
  return {};
}

}  // namespace

Result<void> walk_tree(const fs::path& root, const TreeWalkOptions& options, const TreeVisit& visit,
                       const FolderDone& folder_done) {
  return walk_folder(root, root, options, visit, folder_done);
}

}  // namespace varnex
