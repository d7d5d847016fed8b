#include "collect/collect_read.hpp"

#include <sys/stat.h>

#include <exception>

#include <fmt/format.h>

#include "projects/project_lookup.hpp"
#include "util/file_kind.hpp"
#include "util/relative_path.hpp"

namespace varnex::collect {
namespace {

// The refusal with the path and, for "not a regular file", what is there
// instead (a FIFO, a folder), looked at without following a link: the page
// shows this for one of many files it read.
std::string refusal_naming_the_path(const std::filesystem::path& folder, std::string_view path,
                                    const std::string& text) {
  if (text != projects::kNotRegularFile) return text;
  struct stat st {};
  if (::lstat(join_relative_path(folder, path).c_str(), &st) != 0) return fmt::format("{}: {}", text, path);
  return fmt::format("{}: {} is {}", text, path, file_kind_text(st.st_mode));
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
    return fail(AppError::io(refusal_naming_the_path(*folder, path, bytes.error().text)));
  } catch (const std::exception& e) {
    return fail(AppError::execution(e.what()));
  }
}

}  // namespace varnex::collect
