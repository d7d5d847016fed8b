#include "util/file_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <system_error>

#include "util/folder_listing.hpp"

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

bool skipped(const TreeWalkOptions& options, std::string_view name) {
  const auto& names = options.skipped_folders;
  return std::find(names.begin(), names.end(), name) != names.end();
}

fs::file_type type_of_mode(mode_t mode) {
  if (S_ISDIR(mode)) return fs::file_type::directory;
  if (S_ISREG(mode)) return fs::file_type::regular;
  if (S_ISLNK(mode)) return fs::file_type::symlink;
  if (S_ISFIFO(mode)) return fs::file_type::fifo;
  if (S_ISSOCK(mode)) return fs::file_type::socket;
  if (S_ISBLK(mode)) return fs::file_type::block;
  if (S_ISCHR(mode)) return fs::file_type::character;
  return fs::file_type::unknown;
}

fs::file_type type_of_listing(unsigned char type) {
  switch (type) {
    case DT_DIR: return fs::file_type::directory;
    case DT_REG: return fs::file_type::regular;
    case DT_LNK: return fs::file_type::symlink;
    case DT_FIFO: return fs::file_type::fifo;
    case DT_SOCK: return fs::file_type::socket;
    case DT_BLK: return fs::file_type::block;
    case DT_CHR: return fs::file_type::character;
    default: return fs::file_type::unknown;
  }
}

// The entry's own type (a link is a link): the listing's, asked of the
// system only when the listing gave none.
fs::file_type own_type(int folder_fd, const FolderEntry& entry) {
  const fs::file_type listed = type_of_listing(entry.type);
  if (listed != fs::file_type::unknown) return listed;
  struct stat st {};
  if (::fstatat(folder_fd, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fs::file_type::unknown;
  return type_of_mode(st.st_mode);
}

// What a link leads to: not_found for a dangling link, none when that
// cannot be told.
fs::file_type followed_type(int folder_fd, const std::string& name) {
  struct stat st {};
  if (::fstatat(folder_fd, name.c_str(), &st, 0) == 0) return type_of_mode(st.st_mode);
  return errno == ENOENT || errno == ENOTDIR ? fs::file_type::not_found : fs::file_type::none;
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
    if (skipped(walk.options, part.native())) return std::optional<fs::path>();
  }
  if (std::find(walk.real_path.begin(), walk.real_path.end(), target) != walk.real_path.end()) {
    return std::optional<fs::path>();
  }
  return std::optional<fs::path>(std::move(target));
}

struct Listed {
  std::string name;
  fs::file_type type;  // links followed
  bool is_link;
};

// The folder's entries with their types, read whole before any is visited
// (so a visit may remove its entry), and the folder closed again before the
// walk goes deeper.
Result<std::vector<Listed>> list_folder(const std::string& folder) {
  FolderFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return fail(io_error_from_errno(errno));
  auto entries = list_folder_entries(dir.get());
  if (!entries) return fail(io_error_from_errno(entries.error()));
  std::vector<Listed> listed;
  listed.reserve(entries->size());
  for (auto& entry : *entries) {
    const fs::file_type own = own_type(dir.get(), entry);
    const bool is_link = own == fs::file_type::symlink;
    const fs::file_type type = is_link ? followed_type(dir.get(), entry.name) : own;
    listed.push_back({std::move(entry.name), type, is_link});
  }
  return listed;
}

// `folder`: its path as the walk reached it; `below`: its path under the
// root, "" for the root itself, else ending in "/".
Result<void> walk_folder(Walk& walk, const std::string& folder, const std::string& below) {
  auto entries = list_folder(folder);
  if (!entries) return fail(entries.error());
  const bool follow = walk.options.enter_linked_folders;
  const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
  for (const Listed& entry : *entries) {
    const bool is_folder = entry.type == fs::file_type::directory;
    std::string path = prefix + entry.name;
    if (is_folder && (!entry.is_link || follow)) {
      if (skipped(walk.options, entry.name)) continue;
      if (follow) {
        std::optional<fs::path> real = walk.real_path.back() / entry.name;
        if (entry.is_link) {
          auto target = linked_folder(walk, path);
          if (!target) return fail(target.error());
          real = std::move(*target);
        }
        if (!real) continue;
        walk.real_path.push_back(std::move(*real));
      }
      auto walked = walk_folder(walk, path, below + entry.name + "/");
      if (follow) walk.real_path.pop_back();
      if (!walked) return walked;
      if (walk.folder_done) walk.folder_done(fs::path(std::move(path)));
      continue;
    }
    const TreeEntry visited{fs::path(std::move(path)), fs::path(below + entry.name), entry.is_link,
                            entry.is_link && is_folder, entry.type};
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
  return walk_folder(walk, root.native(), "");
}

}  // namespace varnex
