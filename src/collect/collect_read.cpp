#include "collect/collect_read.hpp"

#include <cerrno>
#include <exception>

#include <fmt/format.h>

#include "projects/project_lookup.hpp"
#include "files/file_kind.hpp"
#include "files/file_tree.hpp"

namespace varnex::collect {
namespace {

// The refusal with the path and, for "not a regular file", what is there
// instead (a FIFO, a folder, a socket), as the read found it: the page shows
// this for one of many files it read.
std::string refusal_naming_the_path(std::string_view path, const projects::ReadRefusal& refusal) {
  // A file the user may not read is named relative to the project, as a
  // folder on its way already is (the refusal then carries more than the
  // system's text).
  const bool denied = refusal.error == EACCES || refusal.error == EPERM;
  if (denied && refusal.text == io_error_from_errno(refusal.error).text()) {
    return folder_read_failure(projects::escaped(path), refusal.error).text();
  }
  if (refusal.text != projects::kNotRegularFile) return refusal.text;
  if (refusal.mode == 0) return fmt::format("{}: {}", refusal.text, path);
  return fmt::format("{}: {} is {}", refusal.text, path, file_kind_text(refusal.mode));
}

}  // namespace

// Read on the worker that runs the command: one file of at most 1 MiB is no
// scan, and a collection waits for each read before it asks for the next,
// so a hop to the blocking pool would add to every file of it.
Result<RawBytes> collect_read(AppState& state, std::string_view link_id, std::string_view path) {
  auto link = projects::find_connected_project(state, link_id);
  if (!link) return fail(link.error());
  try {
    auto folder = projects::link_folder(*link);
    if (!folder) return fail(folder.error());
    auto bytes = projects::read_project_file(*folder, path);
    if (bytes) return RawBytes{std::move(*bytes)};
    switch (bytes.error().kind) {
      case projects::RefusalKind::LinkNotFollowed:
        return fail(AppError::integrity(fmt::format("link not followed: {} is a symbolic link", path)));
      case projects::RefusalKind::OutsideFolder: return fail(AppError::path_escape());
      case projects::RefusalKind::Failed: break;
    }
    return fail(AppError::io(refusal_naming_the_path(path, bytes.error())));
  } catch (const std::exception& e) {
    return fail(AppError::internal_fault(fmt::format("collect_read: {}", e.what())));
  }
}

}  // namespace varnex::collect
