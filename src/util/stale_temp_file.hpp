// The temporary file that an interrupted atomic write (util/atomic_file.hpp)
// leaves beside its target: a kill between its first byte and the rename
// leaves it, as large as the content was, until the same target is written
// again.
#pragma once

#include <filesystem>

namespace varnex {

// Removes the temporary file of `target` when no writer holds it. A writer
// holds its lock from before the first byte until after the rename, so a
// held file is left alone, and a writer that locks a file removed here
// starts over on a fresh one. Anything but a regular file, or a file that
// cannot be removed, stays: nothing depends on its going.
void remove_stale_temp_file(const std::filesystem::path& target);

}  // namespace varnex
