// Small files written in place (a lock, a pointer, a script to run): no
// temporary and no rename, but never written through whatever held the
// name. The file is always a new one of the writer's own.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string_view>

namespace varnex {

// Writes all of `bytes` to `fd`, through interrupted and short writes; the
// system error otherwise.
std::expected<void, int> write_all_bytes(int fd, std::string_view bytes);

struct FreshFileOptions {
  // The permission bits of the new file, less the umask.
  mode_t mode = 0600;
  // Flushed to the device before it is closed.
  bool flush = false;
};

// `bytes` as the new file `name` (one component) of the open folder
// `dir_fd`: created with O_CREAT | O_EXCL | O_NOFOLLOW, so an entry of that
// name (a link included) fails with EEXIST and nothing is written through.
std::expected<void, int> write_new_file_at(int dir_fd, const char* name, std::string_view bytes,
                                           const FreshFileOptions& options = {});

// Replaces the entry `name` (one component) of the open folder `dir_fd` with
// a new file holding `bytes`: what had the name (a file, a leftover, a
// planted hard or symbolic link) is unlinked as an entry, so a link goes and
// what it leads to stays; then the file is created with O_CREAT | O_EXCL |
// O_NOFOLLOW and written. The system error of the failing step (EISDIR for
// a folder in its place).
std::expected<void, int> write_fresh_file_at(int dir_fd, const char* name, std::string_view bytes,
                                             const FreshFileOptions& options = {});

// The same for a whole path: its folder is opened as it is, the file is
// reached only relative to it.
std::expected<void, int> write_fresh_file(const std::filesystem::path& path, std::string_view bytes,
                                          const FreshFileOptions& options = {});

}  // namespace varnex
