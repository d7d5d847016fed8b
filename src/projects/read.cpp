// collect_read: one file of a connected project, answered as raw bytes.
#include <exception>

#include <fmt/format.h>

#include "projects/projects.hpp"

namespace varnex::projects {

// Read on the worker that runs the command: one file of at most 1 MiB is no
// scan, and a collection waits for each read before it asks for the next,
// so a hop to the blocking pool would add to every file of it.
Result<RawBytes> collect_read(AppState& state, std::string_view link_id, std::string_view path) {
  auto link = find_connected_project(state, link_id);
  if (!link) return fail(link.error());
  try {
    auto folder = link_folder(*link);
    if (!folder) return fail(folder.error());
    auto bytes = read_project_file(*folder, path);
    if (bytes) return RawBytes{std::move(*bytes)};
    switch (bytes.error().kind) {
      case RefusalKind::LinkNotFollowed: return fail(AppError::integrity("link not followed"));
      case RefusalKind::OutsideFolder: return fail(AppError::path_escape());
      case RefusalKind::Failed: break;
    }
    return fail(AppError::io(bytes.error().text));
  } catch (const std::exception& e) {
    return fail(AppError::execution(e.what()));
  }
}

}  // namespace varnex::projects
