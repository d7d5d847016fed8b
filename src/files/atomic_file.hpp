// State files are written whole and never left half-written: the bytes go
// to a temporary file of the writer's own beside the target, reach the
// disk, and then replace the target in one exchange of names, checked.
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

// How long a write waits by default for another writer of its target.
inline constexpr std::chrono::milliseconds kAtomicLockWait{5000};

struct AtomicWriteOptions {
  // Where the temporary file and the writers' lock live (same file system
  // as the target); none: beside the target.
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
  // How long a write waits, in all, for other writers of the same target
  // (which hold the "{name}.lock" beside the temporaries) before it fails
  // naming that lock: a writer stopped mid-save holds no later one for
  // longer (tests set it short).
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

// Creates the missing parent folders (unless told not to), then, under the
// lock the writers of the target share (waited for at most `lock_wait`, then
// Io naming it), removes the temporaries a cut-off write of the target left,
// writes `bytes` unchanged to a new temporary of this writer's own
// (files/temp_name.hpp; O_CREAT | O_EXCL | O_NOFOLLOW relative to its
// folder's descriptor), flushes it to the device, exchanges it with the
// target (files/file_exchange.hpp; a free name is taken only while it is
// free), removes the replaced file and flushes the folder. A rename moves
// whatever holds the temporary's name, so afterwards the target must be the
// file written: otherwise the old file is put back and the write fails with
// Io "{name} was not saved: …"; a folder at the target stays (Io "Is a
// directory"). Fails with Io naming the failing step's system error; the
// target then keeps its previous content, and the writer's own temporary
// goes.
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
// holds: the target `name` (one component) of `dir_fd`, its temporary and
// the writers' lock in `temp_dir_fd`, or beside the target when that is -1. `create_folders` and `temp_folder` do not apply.
Result<void> write_file_atomic_in(int dir_fd, const char* name, std::string_view bytes,
                                  const AtomicWriteOptions& options = {}, int temp_dir_fd = -1);
Result<void> write_file_atomic_in_with(int dir_fd, const char* name, const AtomicFill& fill,
                                       const AtomicWriteOptions& options = {}, int temp_dir_fd = -1);

// The same relative to the open folder `dir_fd`, for files the client does
// not own: `temp_name` is made anew beside `name` in that folder (whatever
// had that name, a leftover or a planted link, is removed first as an
// entry), written, flushed, and placed and checked as above, and the folder
// flushed. A regular file replaced keeps its permission bits; a new one gets
// `create_mode` less the umask. Io with the failing step's system error; the
// temporary file is then removed and `name` keeps its previous content.
// Takes no lock: its callers keep one writer per target.
Result<void> write_file_atomic_at(int dir_fd, const char* name, const char* temp_name, std::string_view bytes,
                                  mode_t create_mode = 0666, const WrittenFileHook* written_step = nullptr);

// Writes all of `bytes` to `fd`, through interrupted and short writes;
// Io with the system's error otherwise.
Result<void> write_all_to_fd(int fd, std::string_view bytes);

}  // namespace varnex
