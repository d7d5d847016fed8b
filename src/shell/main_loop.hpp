// Returning work to the GTK main loop.
#pragma once

#include <functional>

namespace varnex::shell {

// Any thread. Runs `work` on the main loop: at once when called there,
// otherwise from an idle source that owns the closure and frees it in its
// destroy notify. Work posted after the loop has ended never runs.
void run_on_main(std::move_only_function<void()> work);

}  // namespace varnex::shell
