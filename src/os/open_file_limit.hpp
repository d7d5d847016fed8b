// How many files this process may hold open at once.
#pragma once

namespace varnex::os {

// Raises the soft limit of open files to the hard one, which the system
// lets any process do: desktop sessions start programs at a soft limit of
// 1,024, and a walk of a wide workspace, the HTTP client's sockets and the
// web view's pipes all share it. False when the limits cannot be read or
// set (the soft limit then stays). Once, at start.
bool raise_open_file_limit();

}  // namespace varnex::os
