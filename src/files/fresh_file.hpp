// Small files written in place (a lock, a pointer, a script to run): no
// temporary and no rename, but never written through whatever held the
// name. The file is always a new one of the writer's own.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <string_view>

namespace varnex {

// Writes all of `bytes` to `fd`, through interrupted and short writes; the
// system error otherwise.
std::expected<void, int> write_all_bytes(int fd, std::string_view bytes);

// Tests: called with the folder and the name of a file a writer has just
// filled, before it renames it (files/atomic_file) or closes it, to change
// what holds the name at that step. Handed to the writer in its options.
using WrittenFileHook = std::function<void(int dir_fd, const char* name)>;

struct FreshFileOptions {
  // The permission bits of the new file, less the umask.
  mode_t mode = 0600;
  // Flushed to the device before it is closed.
  bool flush = false;
  // The tests' step once the file is filled; none by default.
  const WrittenFileHook* written_step = nullptr;
};

// `bytes` as the new file `name` (one component) of the open folder
// `dir_fd`: created with O_CREAT | O_EXCL | O_NOFOLLOW, so an entry of that
// name (a link included) fails with EEXIST and nothing is written through;
// EEXIST too when, once written, the name no longer holds the file.
std::expected<void, int> write_new_file_at(int dir_fd, const char* name, std::string_view bytes,
                                           const FreshFileOptions& options = {});

// Replaces the entry `name` (one component) of the open folder `dir_fd` with
// a new file holding `bytes`: what had the name (a file, a leftover, a
// planted hard or symbolic link) is unlinked as an entry, so a link goes and
// what it leads to stays; then the file is created with O_CREAT | O_EXCL |
// O_NOFOLLOW, written and closed, and the name is checked to hold that file
// still (else made again; past a few rounds EEXIST). The system error of
// the failing step (EISDIR for a folder in its place).
std::expected<void, int> write_fresh_file_at(int dir_fd, const char* name, std::string_view bytes,
                                             const FreshFileOptions& options = {});

// The same for a whole path: its folder is opened as it is, the file is
// reached only relative to it.
std::expected<void, int> write_fresh_file(const std::filesystem::path& path, std::string_view bytes,
                                          const FreshFileOptions& options = {});

// Calls the hook, if one is given.
void written_file_step(const WrittenFileHook* hook, int dir_fd, const char* name);

}  // namespace varnex
