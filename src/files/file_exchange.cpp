#include "files/file_exchange.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

#include "files/file_identity.hpp"
#include "files/fresh_file.hpp"
#include "files/temp_name.hpp"

namespace varnex {
namespace {

// Each round removes what stands at the name and links the held file there;
// one that keeps losing the name to new entries is no race of writers but
// something writing the name itself.
constexpr int kPutRounds = 8;

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool name_holds(int dir_fd, const char* name, int fd) { return fd >= 0 && entry_is_open_file(dir_fd, name, fd); }

// The held file linked at `name` from its descriptor: /proc's name for it
// (any user), else the descriptor itself (AT_EMPTY_PATH, for a process that
// may). The system error otherwise: EEXIST when the name is taken, ENOENT
// when the file has no name left to link from.
int link_held_file(int fd, int dir_fd, const char* name) {
  std::array<char, 32> proc{};
  (void)::snprintf(proc.data(), proc.size(), "/proc/self/fd/%d", fd);
  if (::linkat(AT_FDCWD, proc.data(), dir_fd, name, AT_SYMLINK_FOLLOW) == 0) return 0;
  const int err = errno;
  if (err != ENOENT) return err;
  // No /proc here, or no name left: the descriptor itself, where allowed.
  if (::linkat(fd, "", dir_fd, name, AT_EMPTY_PATH) == 0) return 0;
  return errno == EEXIST ? EEXIST : ENOENT;
}

// Rounds of: the name holds `fd`'s file (done), else what stands there goes
// as an entry and the file is linked there. The last link error when it
// cannot be linked (ENOENT: it has no name to link from, and an
// `unnamed_copy` made by O_TMPFILE is linkable all the same).
bool link_at_name(int dir_fd, const char* name, int fd, int& err, bool unnamed_copy = false) {
  err = 0;
  for (int round = 0; round < kPutRounds; ++round) {
    if (name_holds(dir_fd, name, fd)) return true;
    // A file with no name left cannot be linked: what stands at the name
    // stays until there is something to put there.
    struct stat held {};
    if (!unnamed_copy && (::fstat(fd, &held) != 0 || held.st_nlink == 0)) {
      err = ENOENT;
      return false;
    }
    if (::unlinkat(dir_fd, name, 0) != 0 && errno != ENOENT) return false;
    err = link_held_file(fd, dir_fd, name);
    if (err != 0 && err != EEXIST) return false;
  }
  return name_holds(dir_fd, name, fd);
}

// A new file in `dir_fd` holding what `bytes_fd` holds, flushed: unnamed
// (O_TMPFILE) where the file system allows, else under a new temporary's
// name of `name`'s, handed back in `named`.
UniqueFd fresh_copy(int dir_fd, const char* name, int bytes_fd, mode_t mode, std::string& named) {
  UniqueFd fresh(::openat(dir_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
  if (!fresh) {
    named = new_temp_name(name);
    fresh.reset(::openat(dir_fd, named.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fresh) {
      named.clear();
      return fresh;
    }
  }
  std::array<char, 64 * 1024> block{};
  bool copied = ::fchmod(fresh.get(), mode) == 0;
  for (off_t at = 0; copied;) {
    const ssize_t n = ::pread(bytes_fd, block.data(), block.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      copied = n == 0;
      break;
    }
    copied = static_cast<bool>(write_all_bytes(fresh.get(), std::string_view(block.data(), static_cast<std::size_t>(n))));
    at += n;
  }
  if (copied && ::fsync(fresh.get()) == 0) return fresh;
  if (!named.empty()) (void)::unlinkat(dir_fd, named.c_str(), 0);
  named.clear();
  return UniqueFd();
}

// The file written, held as put_entry_at takes an entry.
bool put_own_file_at(const FilePlacement& site) {
  struct stat own {};
  const mode_t mode = ::fstat(site.fd, &own) == 0 ? (own.st_mode & 07777) : 0600;
  return put_entry_at(site.dir_fd, site.name, site.fd, site.fd, mode);
}

bool holds_entry(int dir_fd, const char* name, const HeldEntry& held) { return held && name_holds(dir_fd, name, held.entry.get()); }

// Whatever stands at the name goes, unless it is a folder: a free name is
// what a placement found, and nothing brought there since is the writer's.
void free_the_name(int dir_fd, const char* name) { (void)::unlinkat(dir_fd, name, 0); }

// The name holds the old entry again (or is free, as it was), else the file
// written, else nothing planted: one of the writer's own or none.
bool put_old_back(const FilePlacement& site, const PlacedFile& placed) {
  if (!placed.old) {
    free_the_name(site.dir_fd, site.name);
    return true;
  }
  const bool back = holds_entry(site.dir_fd, site.name, placed.old) ||
                    put_entry_at(site.dir_fd, site.name, placed.old.entry.get(), placed.old.bytes.get(), placed.old.mode);
  if (back) return true;
  if (!put_own_file_at(site) && !name_holds(site.dir_fd, site.name, site.fd)) free_the_name(site.dir_fd, site.name);
  return false;
}

// What is left under the temporary's name goes, but the old entry stays
// there while it stands at no other name.
void leave_temp_name(const FilePlacement& site, const PlacedFile& placed) {
  if (holds_entry(site.temp_dir_fd, site.temp_name, placed.old) && !holds_entry(site.dir_fd, site.name, placed.old)) {
    return;
  }
  (void)::unlinkat(site.temp_dir_fd, site.temp_name, 0);
}

std::unexpected<PlaceRefusal> refused(PlaceRefusal::Why why, int error = 0, bool old_back = true) {
  return std::unexpected(PlaceRefusal{why, error, old_back});
}

}  // namespace

HeldEntry hold_entry_at(int dir_fd, const char* name) {
  HeldEntry held;
  held.entry.reset(::openat(dir_fd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!held.entry || ::fstat(held.entry.get(), &st) != 0) return HeldEntry();
  held.mode = st.st_mode & 07777;
  if (!S_ISREG(st.st_mode)) return held;
  // Read from only to copy it: never blocking, and only the same file.
  UniqueFd bytes(::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat opened {};
  if (bytes && ::fstat(bytes.get(), &opened) == 0 && same_file(st, opened)) held.bytes = std::move(bytes);
  return held;
}

bool put_entry_at(int dir_fd, const char* name, int link_fd, int bytes_fd, mode_t mode) {
  int err = 0;
  if (link_at_name(dir_fd, name, link_fd, err)) return true;
  // Only a file with no name left is copied: one still linked elsewhere
  // failed for a reason a copy shares (a folder at the name, the name taken
  // each round).
  if (err != ENOENT && err != EXDEV && err != EPERM && err != EMLINK) return false;
  if (bytes_fd < 0) return false;
  std::string named;
  const UniqueFd fresh = fresh_copy(dir_fd, name, bytes_fd, mode, named);
  if (!fresh) return false;
  const bool put = link_at_name(dir_fd, name, fresh.get(), err, named.empty());
  if (!named.empty() && name_holds(dir_fd, named.c_str(), fresh.get())) (void)::unlinkat(dir_fd, named.c_str(), 0);
  return put;
}

std::expected<PlacedFile, PlaceRefusal> place_file(const FilePlacement& site) {
  PlacedFile placed;
  placed.old = hold_entry_at(site.dir_fd, site.name);
  bool occupied = static_cast<bool>(placed.old);
  const auto move = [&] {
    return ::renameat2(site.temp_dir_fd, site.temp_name, site.dir_fd, site.name,
                       occupied ? RENAME_EXCHANGE : RENAME_NOREPLACE);
  };
  int moved = move();
  if (moved != 0 && errno == (occupied ? ENOENT : EEXIST)) {
    // Came or went since it was held: held again as it is now.
    placed.old = hold_entry_at(site.dir_fd, site.name);
    occupied = static_cast<bool>(placed.old);
    moved = move();
  }
  if (moved == 0) {
    placed.how = occupied ? PlacedFile::How::exchanged : PlacedFile::How::renamed;
  } else if (errno == EINVAL) {
    // A file system that exchanges no names: replaced, the old entry then
    // at no name (put back as a copy, if ever).
    if (::renameat(site.temp_dir_fd, site.temp_name, site.dir_fd, site.name) != 0) {
      return refused(errno == EISDIR ? PlaceRefusal::Why::folder : PlaceRefusal::Why::system, errno);
    }
    placed.how = PlacedFile::How::replaced;
  } else {
    return refused(PlaceRefusal::Why::system, errno);
  }

  if (placed.how == PlacedFile::How::exchanged) {
    // A folder that came out (a checkout, say) goes back with everything in
    // it instead of being taken out of its tree. Nothing but a folder can be
    // renamed over a folder, so no link comes back with it.
    struct stat out {};
    if (::fstatat(site.temp_dir_fd, site.temp_name, &out, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(out.st_mode)) {
      (void)::renameat2(site.temp_dir_fd, site.temp_name, site.dir_fd, site.name, RENAME_EXCHANGE);
      if (name_holds(site.temp_dir_fd, site.temp_name, site.fd)) (void)::unlinkat(site.temp_dir_fd, site.temp_name, 0);
      return refused(PlaceRefusal::Why::folder, EISDIR);
    }
  }

  if (name_holds(site.dir_fd, site.name, site.fd)) return placed;
  // The rename brought what had the temporary's name instead of the file
  // written: it never stays.
  const bool old_back = put_old_back(site, placed);
  if (!old_back && name_holds(site.dir_fd, site.name, site.fd)) {
    leave_temp_name(site, placed);
    return placed;
  }
  leave_temp_name(site, placed);
  return refused(PlaceRefusal::Why::not_own, 0, old_back);
}

bool take_back_placed_file(const FilePlacement& site, const PlacedFile& placed) {
  // The one step without a moment of no file at the name, while the names
  // hold what the exchange left; anything renamed over the temporary's name
  // meanwhile is put right below.
  if (placed.how == PlacedFile::How::exchanged && holds_entry(site.temp_dir_fd, site.temp_name, placed.old) &&
      name_holds(site.dir_fd, site.name, site.fd)) {
    (void)::renameat2(site.temp_dir_fd, site.temp_name, site.dir_fd, site.name, RENAME_EXCHANGE);
  }
  bool back = true;
  if (placed.old) {
    back = put_old_back(site, placed);
  } else if (name_holds(site.dir_fd, site.name, site.fd)) {
    free_the_name(site.dir_fd, site.name);
  }
  leave_temp_name(site, placed);
  (void)::fsync(site.dir_fd);
  return back;
}

void drop_replaced_entry(const FilePlacement& site, const PlacedFile& placed) {
  if (placed.how == PlacedFile::How::exchanged) (void)::unlinkat(site.temp_dir_fd, site.temp_name, 0);
}

}  // namespace varnex
