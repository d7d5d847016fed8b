/*
 * Wraps a move-only closure as the data pointer GLib's C callback takes; run_work calls it once,
 * and free_work then deletes the heap copy.
 */
#include "shell/main_loop.hpp"

#include <glib.h>

namespace varnex::shell {
namespace {

using Work = std::move_only_function<void()>;

gboolean run_work(gpointer data) {
  (*static_cast<Work*>(data))();
  return G_SOURCE_REMOVE;
}

void free_work(gpointer data) { delete static_cast<Work*>(data); }

}  // namespace

void run_on_main(std::move_only_function<void()> work) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_work, new Work(std::move(work)), free_work);
}

}  // namespace varnex::shell
