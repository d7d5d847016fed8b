// The temporary files that interrupted writes leave: the atomic writer's
// beside its target (files/temp_name.hpp), and the workspace writer's
// `<uuid>.json.tmp` in the workspace's `.varnex`. A kill between the first
// byte and the rename leaves one, as large as the content was, until it is
// removed here.
#pragma once

#include <filesystem>
#include <string_view>

namespace varnex {

// Removes the entry `temp_name` (one component) of the open folder `dir_fd`
// when no writer holds it: it is a regular file, its write lock (an open file
// description lock over the whole file, which each writer holds from its
// creation until after its rename) is taken without waiting, and the name is
// still that file. A held file is left alone. Anything but a regular file,
// or a file that cannot be removed, stays: nothing depends on its going.
void remove_stale_temp_file_at(int dir_fd, const char* temp_name);

// Each temporary of the target `name` (one component) in the open folder
// `dir_fd`, removed as remove_stale_temp_file_at removes it.
void remove_stale_temp_files_of(int dir_fd, std::string_view name);

// The same for the temporaries of `target`, in its folder.
void remove_stale_temp_file(const std::filesystem::path& target);

// Every entry of the open folder whose name ends in ".json.tmp", each as
// remove_stale_temp_file_at removes it.
void remove_stale_temp_files_in(int dir_fd);

}  // namespace varnex
