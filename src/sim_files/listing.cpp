// The listing of the editor's files: one depth-first walk in byte order of
// names with lstat only, counting every entry it looks at, so a large tree
// stops early and an ignored dependency folder is never entered. The walk
// holds one folder open at a time and finds its way back up through "..",
// so neither the depth of a tree nor the length of its paths limits it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "handoff/scan.hpp"
#include "sim_files/detail/file_time.hpp"
#include "sim_files/editor_path.hpp"
#include "sim_files/sim_files.hpp"
#include "util/unicode.hpp"

namespace varnex::sim_files {
namespace {

// One folder on the way down: its names, the next one to look at, the
// relative path of its entries and its identity (to check the way back up).
struct Level {
  std::vector<std::string> names;
  std::size_t next = 0;
  std::string prefix;
  dev_t device = 0;
  ino_t inode = 0;
};

class OpenFolder {
 public:
  explicit OpenFolder(int fd) : fd_(fd) {}
  ~OpenFolder() { reset(-1); }
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

Result<Level> open_level(int fd, std::string prefix) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(io_error_from_errno(errno));
  auto names = handoff::list_folder_names(fd);
  if (!names) return fail(names.error());
  return Level{std::move(*names), 0, std::move(prefix), st.st_dev, st.st_ino};
}

}  // namespace

Result<SimFileList> list_editor_files(const std::filesystem::path& folder, bool remove_save_leftovers) {
  OpenFolder current(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (current.get() < 0) return fail(io_error_from_errno(errno));
  auto top = open_level(current.get(), "");
  if (!top) return fail(top.error());
  std::vector<Level> levels;
  levels.push_back(std::move(*top));

  SimFileList list;
  std::uint64_t visited = 0;
  while (!levels.empty() && !list.truncated) {
    Level& level = levels.back();
    if (level.next == level.names.size()) {
      levels.pop_back();
      if (levels.empty()) break;
      // Back up to the parent, which must still be the folder we came from.
      current.reset(::openat(current.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      struct stat st {};
      if (current.get() < 0 || ::fstat(current.get(), &st) != 0) return fail(io_error_from_errno(errno));
      if (st.st_dev != levels.back().device || st.st_ino != levels.back().inode) {
        return fail(AppError::io("the project folder changed while it was being listed"));
      }
      continue;
    }
    const std::string& name = level.names[level.next++];
    if (++visited > kMaxVisitedEntries || list.files.size() >= kMaxListedFiles) {
      list.truncated = true;
      break;
    }
    struct stat st {};
    if (::fstatat(current.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode)) continue;
    const std::string_view text = is_valid_utf8(name) ? std::string_view(name) : std::string_view();
    std::string relative = level.prefix + name;
    if (S_ISDIR(st.st_mode)) {
      if (handoff::is_ignored_folder(text)) continue;
      const int child = ::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) return fail(io_error_from_errno(errno));
      current.reset(child);
      auto inner = open_level(child, relative + "/");
      if (!inner) return fail(inner.error());
      levels.push_back(std::move(*inner));
      continue;
    }
    if (text.ends_with(kSaveSuffix)) {
      if (remove_save_leftovers && S_ISREG(st.st_mode) && handoff::is_editor_save_leftover(text)) {
        ::unlinkat(current.get(), name.c_str(), 0);  // one that stays is still left out
      }
      continue;
    }
    // A path the editor would refuse to open is not offered ("\" or ":" in
    // a name, a name that is not UTF-8, a path over the length limit).
    if (!split_editor_path(relative)) continue;
    list.files.push_back({std::move(relative), static_cast<std::uint64_t>(st.st_size), detail::mtime_ms(st)});
  }
  std::stable_sort(list.files.begin(), list.files.end(),
                   [](const SimFileEntry& a, const SimFileEntry& b) { return a.path < b.path; });
  return list;
}

std::optional<std::string> unlisted_path_reason(std::string_view path) {
  const auto parts = split_editor_path(path);
  if (!parts || parts->empty()) return std::nullopt;
  for (std::size_t i = 0; i + 1 < parts->size(); ++i) {
    if (handoff::is_ignored_folder((*parts)[i])) {
      return fmt::format("{} is inside {}, a folder the editor leaves out", path, (*parts)[i]);
    }
  }
  if (parts->back().ends_with(kSaveSuffix)) {
    return fmt::format("{} ends in {}, a name the editor leaves out", path, kSaveSuffix);
  }
  return std::nullopt;
}

}  // namespace varnex::sim_files
