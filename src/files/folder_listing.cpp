/*
 * Reads folders through raw descriptors and reports failures as errno values. A caller opens a
 * folder, directly or by descending a relative path one component at a time, then passes the
 * descriptor on to be listed or asked about mounts. Two openers, one for reading and one for
 * lookup only, share the same descent. The mount check on an open folder and the status of a named
 * entry both rest on one helper that compares statx results.
 */
#include "files/folder_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string_view>

namespace varnex {

std::expected<std::vector<FolderEntry>, int> list_folder_entries(int fd) {
  constexpr std::size_t kBlockBytes = 64 * 1024;
  // Left uninitialised because only the bytes the kernel reports as filled are ever read.
  const auto block = std::make_unique_for_overwrite<char[]>(kBlockBytes);
  // From the start, whoever listed the folder before on this descriptor.
  if (::lseek(fd, 0, SEEK_SET) != 0) return std::unexpected(errno);
  std::vector<FolderEntry> entries;
  for (;;) {
    const ssize_t got = ::getdents64(fd, block.get(), kBlockBytes);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (got == 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(block.get() + at);
      // Advance before the name is tested: the `continue` for "." and ".." would otherwise meet
      // the same record forever. Records vary in length, so `d_reclen` is the only way to the next
      // one.
      at += entry->d_reclen;
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      entries.push_back({std::string(name), entry->d_type});
    }
  }
  return entries;
}

std::expected<UniqueFd, int> open_folder_at(int dir_fd, const char* name) {
  const int fd = ::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  return UniqueFd(fd);
}

std::expected<UniqueFd, int> open_folder_for_lookup_at(int dir_fd, const char* name) {
  const int fd = ::openat(dir_fd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  return UniqueFd(fd);
}

namespace {

// `relative` below `dir_fd`, each component opened by `open_one` relative to
// the one before.
template <typename OpenOne>
std::expected<UniqueFd, int> open_each_component(int dir_fd, std::string_view relative, OpenOne open_one) {
  // Opening "." yields a descriptor of its own, so the result can be owned and closed without
  // touching the caller's `dir_fd`, even when `relative` is empty.
  auto folder = open_one(dir_fd, ".");
  while (folder && !relative.empty()) {
    const std::size_t slash = relative.find('/');
    const std::string part(relative.substr(0, slash));
    // The last component needs its own case: `npos + 1` wraps to 0 and would yield the same text
    // again without end. "a//b" gives "a", then "", which is skipped, then "b".
    relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    folder = open_one(folder->get(), part.c_str());
  }
  return folder;
}

}  // namespace

std::expected<UniqueFd, int> open_folder_below(int dir_fd, std::string_view relative) {
  return open_each_component(dir_fd, relative, open_folder_at);
}

std::expected<UniqueFd, int> open_root_folder_below(const std::filesystem::path& root, std::string_view relative) {
  UniqueFd top(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!top) return std::unexpected(errno);
  if (relative.empty()) return top;
  return open_folder_below(top.get(), relative);
}

std::expected<UniqueFd, int> open_folder_for_lookup_below(int dir_fd, std::string_view relative) {
  return open_each_component(dir_fd, relative, open_folder_for_lookup_at);
}

namespace {

// From a folder's own status: the attribute where the system tells it; on
// kernels without it, whether the folder sits on another mount than its
// parent (`parent_name` in `parent_fd`, looked up with `parent_flags`).
bool mount_root_from(const struct statx& own, int parent_fd, const char* parent_name, int parent_flags) {
  // The mask says whether the kernel reports this attribute at all; a clear bit in
  // `stx_attributes` alone could also mean "not known".
  if ((own.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) {
    return (own.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  }
  struct statx parent {};
  if ((own.stx_mask & STATX_MNT_ID) == 0 || ::statx(parent_fd, parent_name, parent_flags, STATX_MNT_ID, &parent) != 0) {
    return false;
  }
  // With parent mount id 30 and own id 42 the folder is a mount's root; equal ids mean it is not.
  return (parent.stx_mask & STATX_MNT_ID) != 0 && parent.stx_mnt_id != own.stx_mnt_id;
}

}  // namespace

bool is_mount_root(int fd) {
  struct statx own {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &own) != 0) return false;
  return mount_root_from(own, fd, "..", 0);
}

std::expected<EntryStatus, int> entry_status_at(int dir_fd, const char* name) {
  struct statx st {};
  if (::statx(dir_fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MNT_ID,
              &st) != 0) {
    return std::unexpected(errno);
  }
  EntryStatus status{.mode = st.stx_mode, .size = st.stx_size};
  // The empty name with AT_EMPTY_PATH makes `dir_fd` itself the parent to compare with.
  if (S_ISDIR(st.stx_mode)) status.mount_root = mount_root_from(st, dir_fd, "", AT_EMPTY_PATH);
  return status;
}

}  // namespace varnex
