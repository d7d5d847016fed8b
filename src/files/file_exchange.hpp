// A filled file put at its name in one step that can be taken back: it is
// exchanged with the entry that had the name, which so waits whole under the
// temporary's name until the write is kept (it goes) or taken back (it
// returns). The writers of state files (files/atomic_file.hpp) and the
// workspace's saves (workspace/workspace_folder.hpp) place their files so.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>

#include "files/unique_fd.hpp"

namespace varnex {

// A filled file and where it goes: the entry `temp_name` of the open folder
// `temp_dir_fd`, still open as `fd`, becomes `name` of `dir_fd` (the same
// file system).
struct FilePlacement {
  int temp_dir_fd;
  const char* temp_name;
  int dir_fd;
  const char* name;
  int fd;
};

// How a file was placed. exchanged: the entry that had the name now holds
// the temporary's name, and `out` holds it open (O_PATH, not followed) as
// it was found there right after the exchange; renamed: the name was free;
// replaced: a file system that exchanges no names replaced the entry, past
// taking back. An entry is compared by a descriptor held open, never by an
// inode number kept: one freed could come back as a new entry's.
struct PlacedFile {
  enum class How : std::uint8_t { exchanged, renamed, replaced };
  How how = How::renamed;
  UniqueFd out;
  // renamed: what the rename put at the name when it was not the file
  // written (none: the file written is there).
  UniqueFd planted;
};

// Why a placement was refused; the placement was then taken back as far as
// the names allowed (see take_back_placed_file). system: the rename's own
// error (`error`); folder: a folder had the name, and was exchanged back;
// not_own: the name did not hold the file written (a rename moves whatever
// holds the temporary's name, so a link planted over the temporary would
// have become the file), and the temporary's name now holds that entry.
// `replaced_at_temp`: the entry that came out could not be put back and
// still holds the temporary's name.
struct PlaceRefusal {
  enum class Why : std::uint8_t { system, folder, not_own };
  Why why;
  int error = 0;
  bool replaced_at_temp = false;
};

struct PlaceOptions {
  // Writers that share one temporary's name: a newer writer's plain file of
  // one name may have replaced this one's at the name meanwhile, this one's
  // then gone from every name. Counts as placed.
  bool newer_writer_may_follow = false;
};

// Puts the file at its name: renameat2 with RENAME_EXCHANGE when an entry
// has the name, RENAME_NOREPLACE when none does (one that came or went
// meanwhile is tried the other way once), a plain rename on a file system
// that knows neither. Then a folder that came out is exchanged back and
// refused, and the name must hold the file written.
std::expected<PlacedFile, PlaceRefusal> place_file(const FilePlacement& site, const PlaceOptions& options = {});

// Takes a placement back: an exchanged entry is exchanged back only while
// the temporary's name still holds that entry (it may have been replaced
// by anything meanwhile, and whatever stands there would become the file);
// a file put at a free name is removed while the name still holds it. Else
// the names are left as they are. Answers whether the temporary's name is
// spare now: false only while it still holds the entry that came out.
bool take_back_placed_file(const FilePlacement& site, const PlacedFile& placed);

// Keeps a placement: the entry that came out is removed from the
// temporary's name, while the name still holds it.
void drop_replaced_entry(const FilePlacement& site, const PlacedFile& placed);

}  // namespace varnex
