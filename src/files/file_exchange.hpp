// A filled file put at its name in one step that can be taken back: it is
// exchanged with the entry that had the name, which so waits whole under the
// temporary's name until the write is kept (it goes) or taken back (it
// returns). The writers of state files (files/atomic_file.hpp) and the
// workspace's saves (workspace/workspace_folder.hpp) place their files so.
//
// Another process of the same user may rename anything over the
// temporary's name at any moment, so no step trusts a name: the entry that
// had the name is held by descriptor before the exchange, and whatever a
// rename brought to the name is checked afterwards. The name ends holding
// the old entry or the writer's own file, never an entry the writer did not
// make.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>

#include "files/unique_fd.hpp"

namespace varnex {

// A filled file and where it goes: the entry `temp_name` of the open folder
// `temp_dir_fd`, still open as `fd` (readable), becomes `name` of `dir_fd`
// (the same file system).
struct FilePlacement {
  int temp_dir_fd;
  const char* temp_name;
  int dir_fd;
  const char* name;
  int fd;
};

// An entry held by descriptor, so it can be told from any other and linked
// at a name again: `entry` the entry itself (O_PATH, a link not followed),
// `bytes` the same file open for reading when it is a regular file the
// user may read (for a copy once it has no name left), `mode` its bits.
struct HeldEntry {
  UniqueFd entry;
  UniqueFd bytes;
  mode_t mode = 0;
  explicit operator bool() const { return static_cast<bool>(entry); }
};

// The entry `name` of `dir_fd` as it is now; none when there is none.
HeldEntry hold_entry_at(int dir_fd, const char* name);

// Makes the name `name` of `dir_fd` hold the file `link_fd` is open on
// again, whatever stands there meanwhile (it goes as an entry, never
// followed; a folder is left and fails this): the file is linked at the name
// from its descriptor, which no rename can change, or, once it has no name
// left, a fresh unnamed copy of `bytes_fd` (-1: none) with `mode` is. False
// when neither could be done.
bool put_entry_at(int dir_fd, const char* name, int link_fd, int bytes_fd, mode_t mode);

// How a file was placed. exchanged: the entry that had the name (`old`) was
// moved to the temporary's name; renamed: the name was free (`old` none);
// replaced: a file system that exchanges no names replaced the entry.
struct PlacedFile {
  enum class How : std::uint8_t { exchanged, renamed, replaced };
  How how = How::renamed;
  HeldEntry old;
};

// Why a placement was refused. system: the rename's own error (`error`);
// folder: a folder had the name, and was exchanged back; not_own: the rename
// brought another entry than the file written (a rename moves whatever holds
// the temporary's name), and the name holds the old entry again, or is free
// as it was; with `old_back` false neither could be done and the name is
// left free of that entry.
struct PlaceRefusal {
  enum class Why : std::uint8_t { system, folder, not_own };
  Why why;
  int error = 0;
  bool old_back = true;
};

// Puts the file at its name: renameat2 with RENAME_EXCHANGE when an entry
// has the name, RENAME_NOREPLACE when none does (one that came or went
// meanwhile is tried the other way once), a plain rename on a file system
// that knows neither. Then a folder that came out is exchanged back and
// refused, and the name must hold the file written: otherwise the old entry
// is put back (put_entry_at), or, where it cannot be, the file written is
// kept there and the placement stands.
std::expected<PlacedFile, PlaceRefusal> place_file(const FilePlacement& site);

// Takes a placement back: the old entry is exchanged back while the names
// hold what the exchange left, else put back with put_entry_at; a file put
// at a free name is removed. Whatever is left under the temporary's name
// goes, unless it is the old entry and that could not be put back. Answers
// whether the name holds the old entry again (or is free, as it was); false:
// the file written stays there.
bool take_back_placed_file(const FilePlacement& site, const PlacedFile& placed);

// Keeps a placement: what the exchange left under the temporary's name goes.
void drop_replaced_entry(const FilePlacement& site, const PlacedFile& placed);

}  // namespace varnex
