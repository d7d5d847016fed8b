#include "files/file_exchange.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/file_identity.hpp"

namespace varnex {
namespace {

// The entry `name` of `dir_fd` itself (a link not followed, a FIFO never
// opened for reading), held so its inode number stays its own.
UniqueFd hold_entry(int dir_fd, const char* name) {
  return UniqueFd(::openat(dir_fd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
}

bool holds(int dir_fd, const char* name, const UniqueFd& held) {
  return held && entry_is_open_file(dir_fd, name, held.get());
}

// A newer writer of the same temporary's name renamed its file over the
// name after this one's: this writer's file is gone from every name and the
// name holds a plain file of one name. A link put in the temporary's place
// is neither.
bool newer_writer_took_the_name(const FilePlacement& site) {
  struct stat own {}, named {};
  return ::fstat(site.fd, &own) == 0 && own.st_nlink == 0 &&
         ::fstatat(site.dir_fd, site.name, &named, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(named.st_mode) &&
         named.st_nlink == 1;
}

std::unexpected<PlaceRefusal> refused(PlaceRefusal::Why why, int error = 0, bool replaced_at_temp = false) {
  return std::unexpected(PlaceRefusal{why, error, replaced_at_temp});
}

}  // namespace

std::expected<PlacedFile, PlaceRefusal> place_file(const FilePlacement& site, const PlaceOptions& options) {
  struct stat there {};
  bool occupied = ::fstatat(site.dir_fd, site.name, &there, AT_SYMLINK_NOFOLLOW) == 0;
  const auto move = [&] {
    return ::renameat2(site.temp_dir_fd, site.temp_name, site.dir_fd, site.name,
                       occupied ? RENAME_EXCHANGE : RENAME_NOREPLACE);
  };
  int moved = move();
  if (moved != 0 && errno == (occupied ? ENOENT : EEXIST)) {
    occupied = !occupied;
    moved = move();
  }
  PlacedFile placed;
  if (moved == 0) {
    placed.how = occupied ? PlacedFile::How::exchanged : PlacedFile::How::renamed;
  } else if (errno == EINVAL) {
    // A file system that exchanges no names: replaced, past taking back.
    if (::renameat(site.temp_dir_fd, site.temp_name, site.dir_fd, site.name) != 0) {
      return refused(errno == EISDIR ? PlaceRefusal::Why::folder : PlaceRefusal::Why::system, errno);
    }
    placed.how = PlacedFile::How::replaced;
  } else {
    return refused(PlaceRefusal::Why::system, errno);
  }

  if (placed.how == PlacedFile::How::exchanged) {
    // What the exchange took out, held at once: the entry a take-back may
    // put back, and no other.
    placed.out = hold_entry(site.temp_dir_fd, site.temp_name);
    struct stat out {};
    // A folder that came to the name (a checkout, say) goes back there
    // with everything in it, instead of being taken out of its tree.
    if (placed.out && ::fstat(placed.out.get(), &out) == 0 && S_ISDIR(out.st_mode)) {
      const bool spare = take_back_placed_file(site, placed);
      return refused(PlaceRefusal::Why::folder, EISDIR, !spare);
    }
  }

  if (entry_is_open_file(site.dir_fd, site.name, site.fd)) return placed;
  if (options.newer_writer_may_follow && newer_writer_took_the_name(site)) return placed;
  if (placed.how == PlacedFile::How::renamed) placed.planted = hold_entry(site.dir_fd, site.name);
  const bool spare = take_back_placed_file(site, placed);
  return refused(PlaceRefusal::Why::not_own, 0, !spare);
}

bool take_back_placed_file(const FilePlacement& site, const PlacedFile& placed) {
  bool spare = true;
  switch (placed.how) {
    case PlacedFile::How::exchanged:
      // Whatever holds the temporary's name is what an exchange puts back:
      // only the entry that came out may go there.
      if (holds(site.temp_dir_fd, site.temp_name, placed.out) &&
          ::renameat2(site.temp_dir_fd, site.temp_name, site.dir_fd, site.name, RENAME_EXCHANGE) != 0) {
        spare = false;
      }
      break;
    case PlacedFile::How::renamed:
      // The name was free: what the rename put there goes while it is there.
      if (entry_is_open_file(site.dir_fd, site.name, site.fd) || holds(site.dir_fd, site.name, placed.planted)) {
        (void)::unlinkat(site.dir_fd, site.name, 0);
      }
      break;
    case PlacedFile::How::replaced: return true;
  }
  (void)::fsync(site.dir_fd);
  return spare;
}

void drop_replaced_entry(const FilePlacement& site, const PlacedFile& placed) {
  if (placed.how == PlacedFile::How::exchanged && holds(site.temp_dir_fd, site.temp_name, placed.out)) {
    (void)::unlinkat(site.temp_dir_fd, site.temp_name, 0);
  }
}

}  // namespace varnex
