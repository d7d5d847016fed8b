#include "files/file_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <exception>
#include <expected>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "util/echo_cut.hpp"
#include "util/fan_out.hpp"
#include "files/folder_listing.hpp"

namespace varnex {
namespace {

namespace fs = std::filesystem;

struct Walk {
  int root_fd;
  const fs::path& root;
  const TreeWalkOptions& options;
  const TreeChoice& choose;
  // Folders are given to `choose` before they are opened.
  bool choose_before_opening;
  const FolderDone& folder_done;
  // With linked folders entered: the resolved path of every folder on the
  // way from the root down to the one being listed.
  std::vector<fs::path> real_path{};
  bool stopped = false;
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

// A folder of the walk that failed to open or list with `err`: named below
// the root when the walk names folders the user may not read.
AppError folder_failure(const TreeWalkOptions& options, std::string_view relative, int err) {
  if (!options.unreadable_folder_prefix || relative.empty()) return io_error_from_errno(err);
  return folder_read_failure(*options.unreadable_folder_prefix + std::string(relative), err);
}

struct Listed {
  std::string name;
  fs::file_type type;  // links followed
  bool is_link;
};

// The open folder's entries with their types, read whole before any is
// visited, so a visit may remove its entry.
std::expected<std::vector<Listed>, int> list_folder(int fd, const TreeWalkOptions& options) {
  const bool in_name_order = options.in_name_order;
  auto entries = list_folder_entries(fd);
  if (!entries) return std::unexpected(entries.error());
  if (in_name_order) {
    std::sort(entries->begin(), entries->end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  }
  std::vector<Listed> listed;
  listed.reserve(entries->size());
  for (auto& entry : *entries) {
    const fs::file_type own = own_type(fd, entry);
    const bool is_link = own == fs::file_type::symlink;
    const fs::file_type type = is_link ? followed_type(fd, entry.name) : own;
    listed.push_back({std::move(entry.name), type, is_link});
  }
  if (options.in_path_order) {
    // A folder's entries continue its path with "/".
    const auto key = [&options](const Listed& entry) {
      const bool entered = entry.type == fs::file_type::directory && (!entry.is_link || options.enter_linked_folders);
      return entered ? entry.name + '/' : entry.name;
    };
    std::sort(listed.begin(), listed.end(), [&](const Listed& a, const Listed& b) { return key(a) < key(b); });
  }
  return listed;
}

// The folder a link the walk chose to enter leads to, opened from the root
// one component at a time without following a link: a link retargeted
// since it was resolved can only fail the open, never lead outside. A
// mount's root on the way gives EXDEV when the walk stops at mounts.
std::expected<UniqueFd, int> open_linked_folder(const Walk& walk, const fs::path& target) {
  auto folder = open_folder_at(walk.root_fd, ".");
  for (const auto& part : target.lexically_relative(walk.real_path.front())) {
    if (!folder) break;
    if (part.empty() || part == ".") continue;
    folder = open_folder_at(folder->get(), part.c_str());
    if (folder && walk.options.stop_at_mounts && is_mount_root(folder->get())) return std::unexpected(EXDEV);
  }
  return folder;
}

// `fd`: the open folder; `folder`: its path as the walk reached it;
// `below`: its path under the root, "" for the root itself, else ending in
// "/"; `depth`: how many folders lie between it and the root.
Result<void> walk_folder(Walk& walk, int fd, const std::string& folder, const std::string& below, std::size_t depth) {
  const TreeWalkOptions& options = walk.options;
  auto entries = list_folder(fd, options);
  if (!entries) {
    if (options.pass_over_unreadable) return {};
    return fail(folder_failure(options, std::string_view(below).substr(0, below.empty() ? 0 : below.size() - 1),
                               entries.error()));
  }
  const bool follow = options.enter_linked_folders;
  const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
  // Whether the walk goes on after `choose`; a stop ends it.
  const auto chosen = [&walk](const TreeEntry& entry) -> Result<bool> {
    auto step = walk.choose(entry);
    if (!step) return fail(step.error());
    if (*step == TreeStep::stop) walk.stopped = true;
    return *step == TreeStep::go_on;
  };
  for (Listed& entry : *entries) {
    const bool is_folder = entry.type == fs::file_type::directory;
    TreeEntry visited{fs::path(prefix + entry.name), fs::path(below + entry.name), entry.is_link,
                      entry.is_link && is_folder, entry.type, false, fd, std::move(entry.name)};
    const bool too_deep = depth + 1 > kMaxFolderDepth;
    if (!is_folder || (entry.is_link && !follow)) {
      if (auto r = chosen(visited); !r) return fail(r.error());
      if (walk.stopped) return {};
      continue;
    }
    if (skipped(options, visited.name)) continue;
    visited.too_deep = too_deep;
    if (walk.choose_before_opening) {
      auto enter = chosen(visited);
      if (!enter) return fail(enter.error());
      if (walk.stopped) return {};
      if (!*enter) continue;
    }
    if (too_deep) {
      if (options.pass_over_unreadable) continue;
      return fail(folder_too_deep(visited.relative.native(), depth + 1));
    }
    std::optional<fs::path> link_target;
    if (follow) {
      std::optional<fs::path> real = walk.real_path.back() / visited.name;
      if (entry.is_link) {
        auto target = linked_folder(walk, visited.path);
        if (!target) return fail(target.error());
        real = std::move(*target);
        link_target = real;
      }
      if (!real) continue;
      walk.real_path.push_back(std::move(*real));
    }
    const auto leave = [&] {
      if (follow) walk.real_path.pop_back();
    };
    if (options.before_entering) options.before_entering(visited.relative);
    auto child = link_target ? open_linked_folder(walk, *link_target) : open_folder_at(fd, visited.name.c_str());
    if (!child && link_target && child.error() == EXDEV) {  // a link into a mount: as a mount's root
      leave();
      continue;
    }
    if (!child) {
      leave();
      if (options.pass_over_unreadable) continue;
      return fail(folder_failure(options, visited.relative.native(), child.error()));
    }
    if (options.stop_at_mounts && is_mount_root(child->get())) {
      leave();
      visited.is_mount = true;
      if (auto r = chosen(visited); !r) return fail(r.error());
      if (walk.stopped) return {};
      continue;
    }
    if (options.visit_folders && !walk.choose_before_opening) {
      auto enter = chosen(visited);
      if (!enter || !*enter) leave();
      if (!enter) return fail(enter.error());
      if (walk.stopped) return {};
      if (!*enter) continue;
    }
    auto walked = walk_folder(walk, child->get(), visited.path.native(), below + visited.name + "/", depth + 1);
    child = UniqueFd();
    leave();
    if (!walked || walk.stopped) return walked;
    if (walk.folder_done) {
      if (auto r = walk.folder_done(visited); !r) return r;
    }
  }
  return {};
}

Result<void> walk_from(int root_fd, const fs::path& root, const TreeWalkOptions& options, const TreeChoice& choose,
                       bool choose_before_opening, const FolderDone& folder_done) {
  Walk walk{root_fd, root, options, choose, choose_before_opening, folder_done};
  if (options.enter_linked_folders) {
    std::error_code ec;
    auto real_root = fs::canonical(root, ec);
    if (ec) return fail(io_error_to_app_error(ec));
    walk.real_path.push_back(std::move(real_root));
  }
  return walk_folder(walk, root_fd, root.native(), "", 0);
}

}  // namespace

AppError folder_too_deep(std::string_view relative, std::size_t depth) {
  return AppError::io(fmt::format("{} lies {} folders deep; the client reads folders at most {} deep",
                                  echo_cut(relative), depth, kMaxFolderDepth));
}

Result<void> check_folder_depth(std::string_view path) {
  std::size_t parts = 0;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (end > start) ++parts;
    start = end + 1;
  }
  const std::size_t folders = parts == 0 ? 0 : parts - 1;
  if (folders <= kMaxFolderDepth) return {};
  return fail(AppError::io(fmt::format("{} lies {} folders deep; files are saved at most {} folders deep",
                                       echo_cut(path), folders, kMaxFolderDepth)));
}

AppError folder_read_failure(std::string_view name, int err) {
  AppError system = io_error_from_errno(err);
  if (err != EACCES && err != EPERM) return system;
  return AppError::io(fmt::format("{} could not be read: {}", name, system.text()));
}

Result<void> walk_tree(const fs::path& root, const TreeWalkOptions& options, const TreeVisit& visit,
                       const FolderDone& folder_done) {
  const UniqueFd dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return options.pass_over_unreadable ? Result<void>{} : fail(io_error_from_errno(errno));
  return walk_tree_at(dir.get(), root, options, visit, folder_done);
}

Result<void> walk_tree_at(int root_fd, const fs::path& root, const TreeWalkOptions& options, const TreeVisit& visit,
                          const FolderDone& folder_done) {
  const TreeChoice every = [&visit](const TreeEntry& entry) -> Result<TreeStep> {
    if (auto r = visit(entry); !r) return fail(r.error());
    return TreeStep::go_on;
  };
  return walk_from(root_fd, root, options, every, false, folder_done);
}

Result<void> walk_tree_choosing_at(int root_fd, const fs::path& root, const TreeWalkOptions& options,
                                   const TreeChoice& choose, const FolderDone& folder_done) {
  return walk_from(root_fd, root, options, choose, true, folder_done);
}

namespace {

// Folders whose descriptors are kept for the folders below them to be
// opened from, beyond those listed ahead; past that, a folder is opened
// component by component from the root (a wide level of small folders
// would otherwise hold one descriptor for each).
constexpr std::size_t kHeldParents = 64;

class BreadthFirstWalk {
 public:
  BreadthFirstWalk(std::expected<UniqueFd, int> root, const BreadthFirstOptions& options,
                   const ListQueuedFolder& list, const DecideQueuedFolder& decide)
      : root_error_(root ? 0 : root.error()),
        root_(std::make_shared<const UniqueFd>(root ? std::move(*root) : UniqueFd())),
        options_(options),
        list_(list),
        decide_(decide) {}

  void run() {
    Pipeline line;
    line.slots.push_back({.folder = {"", 0}});
    FanOut fan([&line] {
      {
        std::lock_guard lock(line.mutex);
        line.stop = true;
      }
      line.work.notify_all();
    });
    for (std::size_t t = 1; t < options_.threads; ++t) fan.start([&] { list_ahead(line); });
    fan.run([&] { decide_in_order(line); });
  }

 private:
  struct Pipeline;

  // The calling thread: each folder's listing handed to `decide_` in queue
  // order, listing the next ones itself while it waits.
  void decide_in_order(Pipeline& line) {
    std::vector<QueuedFolder> children;
    for (std::size_t k = 0;; ++k) {
      Slot* slot = nullptr;
      {
        std::unique_lock lock(line.mutex);
        if (k == line.slots.size()) return;
        // Until this folder is listed, list the next ones too.
        while (!line.slots[k].ready) {
          if (listable(line)) {
            list_one(line, lock);
            continue;
          }
          line.ready.wait(lock, [&] { return line.slots[k].ready || listable(line); });
        }
        slot = &line.slots[k];  // a deque's elements stay where they are as it grows
      }
      if (slot->thrown) std::rethrow_exception(slot->thrown);
      children.clear();
      const bool go_on = decide_(slot->folder, slot->fd, *slot->listing, children);
      slot->listing.reset();
      std::shared_ptr<const UniqueFd> parent;
      bool by_parts = false;
      if (go_on && !children.empty()) {
        if (k == 0) {
          parent = root_;
        } else if (held_.load(std::memory_order_relaxed) < kHeldParents) {
          held_.fetch_add(1, std::memory_order_relaxed);
          parent = std::shared_ptr<const UniqueFd>(new UniqueFd(std::move(slot->own)), [this](const UniqueFd* fd) {
            delete fd;
            held_.fetch_sub(1, std::memory_order_relaxed);
          });
        } else {
          parent = root_;
          by_parts = true;
        }
      }
      slot->own = UniqueFd();  // closed before the next folder is decided
      slot->fd = -1;
      if (!go_on) return;
      bool more = false;
      {
        std::lock_guard lock(line.mutex);
        for (QueuedFolder& child : children) {
          line.slots.push_back({.folder = std::move(child), .parent = parent, .by_parts = by_parts});
        }
        line.decided = k + 1;
        more = listable(line);
      }
      if (more) line.work.notify_all();
    }
  }

  struct Slot {
    QueuedFolder folder;
    std::shared_ptr<const UniqueFd> parent{};  // until the folder is opened
    bool by_parts = false;                     // opened from the root, component by component
    UniqueFd own{};
    int fd = -1;
    std::unique_ptr<FolderListing> listing{};
    bool ready = false;
    std::exception_ptr thrown{};
  };

  // The folders in queue order, listed by whichever thread takes them.
  struct Pipeline {
    std::mutex mutex;
    std::condition_variable work;   // a folder to list, or stop
    std::condition_variable ready;  // a listing done
    std::deque<Slot> slots;
    std::size_t next_unlisted = 0;
    std::size_t decided = 0;
    bool stop = false;
  };

  // A folder is waiting to be listed within the window ahead of the
  // decisions. Under the pipeline's lock.
  bool listable(const Pipeline& line) const {
    return line.next_unlisted < line.slots.size() && line.next_unlisted < line.decided + options_.listed_ahead;
  }

  // Opens the next folder and lists it outside the lock. Under the lock,
  // which it holds again on return.
  void list_one(Pipeline& line, std::unique_lock<std::mutex>& lock) const {
    const std::size_t i = line.next_unlisted++;
    // Never written again once queued, and a deque's elements stay where
    // they are as it grows: read outside the lock without a copy.
    const QueuedFolder& folder = line.slots[i].folder;
    std::shared_ptr<const UniqueFd> parent = std::move(line.slots[i].parent);
    const bool by_parts = line.slots[i].by_parts;
    lock.unlock();
    UniqueFd own;
    int fd = i == 0 ? root_->get() : -1;
    int error = i == 0 ? root_error_ : 0;
    std::unique_ptr<FolderListing> listing;
    std::exception_ptr thrown;
    try {
      if (i != 0) {
        if (options_.before_entering) options_.before_entering(folder.relative);
        const std::size_t slash = folder.relative.rfind('/');
        const std::string name = slash == std::string::npos ? folder.relative : folder.relative.substr(slash + 1);
        auto opened = by_parts ? open_folder_below(parent->get(), folder.relative)
                               : open_folder_at(parent->get(), name.c_str());
        parent.reset();
        if (opened) {
          own = std::move(*opened);
          fd = own.get();
        } else {
          error = opened.error();
        }
      }
      listing = list_(folder, fd, error);
    } catch (...) {
      thrown = std::current_exception();
    }
    parent.reset();
    lock.lock();
    Slot& slot = line.slots[i];
    slot.own = std::move(own);
    slot.fd = fd;
    slot.listing = std::move(listing);
    slot.thrown = thrown;
    slot.ready = true;
    line.ready.notify_all();
  }

  // A helper thread's loop: the next folder not yet taken, within the
  // window ahead of the decisions.
  void list_ahead(Pipeline& line) const {
    std::unique_lock lock(line.mutex);
    for (;;) {
      line.work.wait(lock, [&] { return line.stop || listable(line); });
      if (line.stop) return;
      list_one(line, lock);
    }
  }

  int root_error_;
  std::shared_ptr<const UniqueFd> root_;
  const BreadthFirstOptions& options_;
  const ListQueuedFolder& list_;
  const DecideQueuedFolder& decide_;
  std::atomic<std::size_t> held_{0};
};

}  // namespace

void walk_tree_breadth_first(std::expected<UniqueFd, int> root, const BreadthFirstOptions& options,
                             const ListQueuedFolder& list, const DecideQueuedFolder& decide) {
  BreadthFirstWalk(std::move(root), options, list, decide).run();
}

}  // namespace varnex
