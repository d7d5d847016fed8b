#include "util/file_tree.hpp"

#include <algorithm>
#include <optional>
#include <system_error>

namespace varnex {
namespace {

namespace fs = std::filesystem;

struct Walk {
  const fs::path& root;
  const TreeWalkOptions& options;
  const TreeVisit& visit;
  const FolderDone& folder_done;
  // With linked folders entered: the resolved path of every folder on the
  // way from the root down to the one being listed.
  std::vector<fs::path> real_path{};
};

bool skipped(const TreeWalkOptions& options, const fs::path& name) {
  const auto& names = options.skipped_folders;
  return std::find(names.begin(), names.end(), name.string()) != names.end();
}

// The entry's type with links followed: the listing's own type for anything
// but a link, so only links cost a query.
fs::file_type followed_type(const fs::directory_entry& entry, bool is_link) {
  std::error_code ec;
  if (is_link) return fs::status(entry.path(), ec).type();
  if (entry.is_directory(ec)) return fs::file_type::directory;
  if (entry.is_regular_file(ec)) return fs::file_type::regular;
  if (entry.is_fifo(ec)) return fs::file_type::fifo;
  if (entry.is_socket(ec)) return fs::file_type::socket;
  if (entry.is_block_file(ec)) return fs::file_type::block;
  if (entry.is_character_file(ec)) return fs::file_type::character;
  return fs::file_type::unknown;
}

// Where a link to a folder leads when it is to be entered; none when it is
// passed over.
Result<std::optional<fs::path>> linked_folder(const Walk& walk, const fs::path& link) {
  std::error_code ec;
  fs::path target = fs::canonical(link, ec);
  if (ec) return fail(io_error_to_app_error(ec));
  const fs::path inside = target.lexically_relative(walk.real_path.front());
  if (inside.empty() || *inside.begin() == "..") return fail(AppError::path_escape());
  for (const auto& part : inside) {
    if (skipped(walk.options, part)) return std::optional<fs::path>();
  }
  if (std::find(walk.real_path.begin(), walk.real_path.end(), target) != walk.real_path.end()) {
    return std::optional<fs::path>();
  }
  return std::optional<fs::path>(std::move(target));
}

Result<void> walk_folder(Walk& walk, const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return fail(io_error_to_app_error(ec));
  std::vector<fs::directory_entry> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(io_error_to_app_error(ec));
    entries.push_back(*it);
  }
  if (ec) return fail(io_error_to_app_error(ec));
  const bool follow = walk.options.enter_linked_folders;
  for (const auto& entry : entries) {
    std::error_code ignored;
    const bool is_link = entry.is_symlink(ignored);
    const fs::file_type type = followed_type(entry, is_link);
    const bool is_folder = type == fs::file_type::directory;
    if (is_folder && (!is_link || follow)) {
      const fs::path name = entry.path().filename();
      if (skipped(walk.options, name)) continue;
      if (follow) {
        std::optional<fs::path> real = walk.real_path.back() / name;
        if (is_link) {
          auto target = linked_folder(walk, entry.path());
          if (!target) return fail(target.error());
          real = std::move(*target);
        }
        if (!real) continue;
        walk.real_path.push_back(std::move(*real));
      }
      auto walked = walk_folder(walk, entry.path());
      if (follow) walk.real_path.pop_back();
      if (!walked) return walked;
      if (walk.folder_done) walk.folder_done(entry.path());
      continue;
    }
    const TreeEntry visited{entry.path(), entry.path().lexically_relative(walk.root), is_link, is_link && is_folder,
                            type};
    if (auto r = walk.visit(visited); !r) return r;
  }
  return {};
}

}  // namespace

Result<void> walk_tree(const fs::path& root, const TreeWalkOptions& options, const TreeVisit& visit,
                       const FolderDone& folder_done) {
  Walk walk{root, options, visit, folder_done};
  if (options.enter_linked_folders) {
    std::error_code ec;
    auto real_root = fs::canonical(root, ec);
    if (ec) return fail(io_error_to_app_error(ec));
    walk.real_path.push_back(std::move(real_root));
  }
  return walk_folder(walk, root);
}

}  // namespace varnex
