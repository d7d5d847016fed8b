// State files are written whole and never left half-written: the bytes go
// to a temporary file beside the target, reach the disk, and then replace
// the target in one exchange of names, checked and taken back on failure.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "error/app_error.hpp"
#include "files/fresh_file.hpp"

namespace varnex {

// The temporary file of a target: its last extension replaced by
// "json.tmp" ("links.json" → "links.json.tmp", "archive.zip" →
// "archive.json.tmp", "README" → "README.json.tmp"), in the same folder.
std::filesystem::path atomic_temp_path(const std::filesystem::path& target);

// How long a write waits by default for another writer of its target.
inline constexpr std::chrono::milliseconds kAtomicLockWait{5000};

struct AtomicWriteOptions {
  // Where the temporary file lives (same file system as the target); none:
  // beside the target. Its name is the one atomic_temp_path gives.
  std::optional<std::filesystem::path> temp_folder{};
  // The permission bits of a new file, less the umask. State files are the
  // user's own: other accounts on the computer read none of them.
  mode_t create_mode = 0600;
  // The exact permission bits of the new file, whatever the umask.
  std::optional<mode_t> exact_mode{};
  // A replaced file's permission bits carry over to the new one (before
  // `exact_mode`, which then only applies to a file written for the first
  // time).
  bool keep_mode = false;
  // Missing folders above the target (and the temporary folder) are made,
  // with these permission bits less the umask.
  bool create_folders = true;
  mode_t folder_mode = 0700;
  // How long a write waits for another writer of the same target (which
  // holds the temporary's lock) before it fails naming the temporary: a
  // writer stopped mid-save holds no later one for longer (tests set it short).
  std::chrono::milliseconds lock_wait = kAtomicLockWait;
  // Tests: called each time the write finds another writer's lock and
  // starts to wait for it (a `lock_wait` of zero tries once and waits not),
  // so a test counts the waits instead of timing them.
  std::function<void()> on_lock_wait{};
  // The tests' step between the fill and the rename (files/fresh_file.hpp);
  // none by default.
  const WrittenFileHook* written_step = nullptr;
};

// Makes `folder` and every missing folder above it with `mode` (less the
// umask); folders that exist keep theirs. Io with the system's error.
Result<void> make_folders(const std::filesystem::path& folder, mode_t mode = 0700);

// Creates the missing parent folders (unless told not to), writes `bytes` unchanged to the
// temporary file, flushes it to the device, exchanges it with the target
// (files/file_exchange.hpp; a free name is taken only while it is free),
// removes the replaced file and flushes the folder. The temporary is always a new file of this writer's
// own, made relative to its folder's descriptor without following a link
// (O_CREAT | O_EXCL | O_NOFOLLOW): whatever had its name, a leftover or a
// planted link, is removed as an entry first, never written through; an
// empty folder there is removed, one holding anything fails the write with
// a text naming it. A rename moves whatever holds the temporary's name, so
// afterwards the target must be the file written (or a newer writer's, which
// replaced it meanwhile): otherwise the replaced file is exchanged back and
// the write fails with Io "{name} was not saved: …"; a folder at the target
// goes back there too (Io "Is a directory"). Fails with Io naming the failing
// step's system error; the target then keeps its previous content, and a
// failure before the rename removes the writer's own temporary. Writers of one temporary file (so of one target) wait for each
// other, across threads and processes: each holds a lock on its temporary
// file from before its first byte until after the rename, and a leftover is
// removed only under its lock. A writer waits at most `lock_wait` for
// another's lock, then fails with Io naming the temporary.
Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view bytes);
Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                               const AtomicWriteOptions& options);

// The same, with the content written by `fill` into the open temporary
// file (for content too large to hold in memory). `fill` returns the
// failure that stops the write.
using AtomicFill = std::function<Result<void>(int fd)>;
Result<void> write_file_atomic_with(const std::filesystem::path& target, const AtomicFill& fill,
                                    const AtomicWriteOptions& options = {});

// The same relative to open folders, for a state file whose folder the caller
// holds: the target `name` (one component) of `dir_fd`, its temporary (the
// name atomic_temp_path gives) made in `temp_dir_fd`, or beside the target
// when that is -1. `create_folders` and `temp_folder` do not apply.
Result<void> write_file_atomic_in(int dir_fd, const char* name, std::string_view bytes,
                                  const AtomicWriteOptions& options = {}, int temp_dir_fd = -1);
Result<void> write_file_atomic_in_with(int dir_fd, const char* name, const AtomicFill& fill,
                                       const AtomicWriteOptions& options = {}, int temp_dir_fd = -1);

// The same relative to the open folder `dir_fd`, for files the client does
// not own: `temp_name` is made anew beside `name` in that folder (whatever
// had that name, a leftover or a planted link, is removed first as an
// entry, and the new file is created without following a link), written,
// flushed, and exchanged with `name` in the same folder, checked to hold
// the file written and taken back as above, and the folder flushed. A regular file replaced keeps its permission bits; a new one
// gets `create_mode` less the umask. Io with the failing step's system
// error; the temporary file is then removed and `name` keeps its previous
// content. Takes no lock: writers of one target wait for each other.
Result<void> write_file_atomic_at(int dir_fd, const char* name, const char* temp_name, std::string_view bytes,
                                  mode_t create_mode = 0666, const WrittenFileHook* written_step = nullptr);

// Writes all of `bytes` to `fd`, through interrupted and short writes;
// Io with the system's error otherwise.
Result<void> write_all_to_fd(int fd, std::string_view bytes);

}  // namespace varnex
