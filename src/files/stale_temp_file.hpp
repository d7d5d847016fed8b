// The temporary files that interrupted writes leave: the atomic writer's
// `<name>.json.tmp` beside its target (files/atomic_file.hpp), and the
// workspace writer's `<uuid>.json.tmp` in the workspace's `.varnex`. A kill
// between the first byte and the rename leaves one, as large as the content
// was, until it is removed here.
#pragma once

#include <filesystem>

namespace varnex {

// Removes the entry `temp_name` (one component) of the open folder `dir_fd`
// when no writer holds it: it is a regular file, its write lock (an open file
// description lock over the whole file, which each writer holds from before
// its first byte until after its rename) is taken without waiting, and the
// name is still that file. A held file is left alone, and a writer that
// locks a file removed here starts over on a fresh one. Anything but a
// regular file, or a file that cannot be removed, stays: nothing depends on
// its going.
void remove_stale_temp_file_at(int dir_fd, const char* temp_name);

// The same for the temporary of `target` (atomic_temp_path), in its folder.
void remove_stale_temp_file(const std::filesystem::path& target);

// Every entry of the open folder whose name ends in ".json.tmp", each as
// remove_stale_temp_file_at removes it.
void remove_stale_temp_files_in(int dir_fd);

}  // namespace varnex
