// Whether a name still holds the file a writer opened. A writer that renames
// its temporary over a target renames whatever holds the temporary's name at
// that moment, so it checks afterwards that the name it gave is its own file.
#pragma once

namespace varnex {

// Whether the entry `name` (one component) of the open folder `dir_fd`, not
// followed if it is a link, is the file open as `fd`: same device and inode.
// False when either cannot be looked at.
bool entry_is_open_file(int dir_fd, const char* name, int fd);

}  // namespace varnex
