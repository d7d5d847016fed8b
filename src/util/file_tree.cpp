#include "util/file_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <expected>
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

// The open folder's entries with their types, read whole before any is
// visited, so a visit may remove its entry.
Result<std::vector<Listed>> list_folder(int fd) {
  auto entries = list_folder_entries(fd);
  if (!entries) return fail(io_error_from_errno(entries.error()));
  std::vector<Listed> listed;
  listed.reserve(entries->size());
  for (auto& entry : *entries) {
    const fs::file_type own = own_type(fd, entry);
    const bool is_link = own == fs::file_type::symlink;
    const fs::file_type type = is_link ? followed_type(fd, entry.name) : own;
    listed.push_back({std::move(entry.name), type, is_link});
  }
  return listed;
}

// A folder below an open one: never through a link, but for a link the walk
// has checked and chosen to enter.
std::expected<FolderFd, int> open_child(int parent_fd, const std::string& name, bool through_link) {
  if (!through_link) return open_folder_at(parent_fd, name.c_str());
  const int fd = ::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  return FolderFd(fd);
}

// `fd`: the open folder; `folder`: its path as the walk reached it;
// `below`: its path under the root, "" for the root itself, else ending in
// "/"; `depth`: how many folders lie between it and the root.
Result<void> walk_folder(Walk& walk, int fd, const std::string& folder, const std::string& below, std::size_t depth) {
  auto entries = list_folder(fd);
  if (!entries) return walk.options.pass_over_unreadable ? Result<void>{} : fail(entries.error());
  const TreeWalkOptions& options = walk.options;
  if (options.sorted) {
    std::sort(entries->begin(), entries->end(), [](const Listed& a, const Listed& b) { return a.name < b.name; });
  }
  const bool follow = options.enter_linked_folders;
  const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
  for (Listed& entry : *entries) {
    const bool is_folder = entry.type == fs::file_type::directory;
    TreeEntry visited{fs::path(prefix + entry.name), fs::path(below + entry.name), entry.is_link,
                      entry.is_link && is_folder, entry.type, false, fd, std::move(entry.name)};
    if (!is_folder || (entry.is_link && !follow)) {
      if (auto r = walk.visit(visited); !r) return r;
      continue;
    }
    if (skipped(options, visited.name)) continue;
    if (options.enter_folder && !options.enter_folder(visited)) continue;
    bool entered_link = false;
    if (follow) {
      std::optional<fs::path> real = walk.real_path.back() / visited.name;
      if (entry.is_link) {
        auto target = linked_folder(walk, visited.path);
        if (!target) return fail(target.error());
        real = std::move(*target);
        entered_link = true;
      }
      if (!real) continue;
      walk.real_path.push_back(std::move(*real));
    }
    const auto leave = [&] {
      if (follow) walk.real_path.pop_back();
    };
    if (options.before_entering) options.before_entering(visited.relative);
    auto child = depth + 1 < kMaxTreeDepth ? open_child(fd, visited.name, entered_link)
                                           : std::expected<FolderFd, int>(std::unexpected(ELOOP));
    if (!child) {
      leave();
      if (options.pass_over_unreadable) continue;
      return fail(io_error_from_errno(child.error()));
    }
    if (options.stop_at_mounts && is_mount_root(child->get())) {
      leave();
      visited.is_mount = true;
      if (auto r = walk.visit(visited); !r) return r;
      continue;
    }
    if (options.visit_folders) {
      if (auto r = walk.visit(visited); !r) {
        leave();
        return r;
      }
    }
    auto walked = walk_folder(walk, child->get(), visited.path.native(), below + visited.name + "/", depth + 1);
    child = FolderFd();
    leave();
    if (!walked) return walked;
    if (walk.folder_done) {
      if (auto r = walk.folder_done(visited); !r) return r;
    }
  }
  return {};
}

}  // namespace

Result<void> walk_tree(const fs::path& root, const TreeWalkOptions& options, const TreeVisit& visit,
                       const FolderDone& folder_done) {
  const FolderFd dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return options.pass_over_unreadable ? Result<void>{} : fail(io_error_from_errno(errno));
  return walk_tree_at(dir.get(), root, options, visit, folder_done);
}

Result<void> walk_tree_at(int root_fd, const fs::path& root, const TreeWalkOptions& options, const TreeVisit& visit,
                          const FolderDone& folder_done) {
  Walk walk{root, options, visit, folder_done};
  if (options.enter_linked_folders) {
    std::error_code ec;
    auto real_root = fs::canonical(root, ec);
    if (ec) return fail(io_error_to_app_error(ec));
    walk.real_path.push_back(std::move(real_root));
  }
  return walk_folder(walk, root_fd, root.native(), "", 0);
}

}  // namespace varnex
