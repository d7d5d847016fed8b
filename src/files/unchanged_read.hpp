// A whole file read only when it stayed as it was while it was read: for
// files another program may be rewriting in place (a connected project's),
// where a read that meets a rewrite would hand on a mix of two versions.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <string>

namespace varnex {

struct UnchangedReadFailure {
  enum Reason {
    System,      // `error`: the open or a read failed
    NotRegular,  // `mode`: what was opened instead
    TooLarge,    // above the cap by its size, or by what could be read
    Changed,     // its size, modification or change time moved during the read
  } reason = System;
  int error = 0;
  mode_t mode = 0;
};

// The regular file `name` (one component) of the open folder `dir_fd`, a
// link in its place refused (ELOOP), opened without blocking so a FIFO
// answers at once. At most `cap` bytes, read with one read into a buffer
// sized by the file's length. Changed when the bytes read differ from the
// size at the open, or when its size, modification time or change time
// after the read differ from those at the open. `mid_read` (tests) is
// called once the bytes are in, before the end of the file is confirmed.
std::expected<std::string, UnchangedReadFailure> read_unchanged_file_at(int dir_fd, const char* name,
                                                                        std::uint64_t cap,
                                                                        const std::function<void()>& mid_read = {});

}  // namespace varnex
