#include "workspace/workspace_path.hpp"

#include <string>
#include <system_error>

#include "util/atomic_file.hpp"

namespace varnex::workspace {
namespace fs = std::filesystem;

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_within(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

}  // namespace

Result<void> check_workspace_path(std::string_view path) {
  if (path.empty() || is_separator(path.front())) return fail(AppError::path_escape());
  if (path.find(':') != std::string_view::npos || path.find("..") != std::string_view::npos ||
      path.find('\0') != std::string_view::npos) {
    return fail(AppError::path_escape());
  }
  auto end = path.find_first_of("/\\");
  if (path.substr(0, end) == ".varnex") return fail(AppError::path_escape());
  return {};
}

fs::path join_workspace_path(const fs::path& root, std::string_view path) {
  fs::path out = root;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !is_separator(path[end])) ++end;
    if (end > start) out /= std::string(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

Result<void> check_stays_inside(const fs::path& root, const fs::path& target) {
  std::error_code ec;
  auto real_root = fs::canonical(root, ec);
  if (ec) return fail(io_error_to_app_error(ec));
  auto real_folder = fs::weakly_canonical(target.parent_path(), ec);
  if (ec) return fail(io_error_to_app_error(ec));
  if (!is_within(real_folder, real_root)) return fail(AppError::path_escape());
  return {};
}

Result<void> replace_workspace_file(const fs::path& root, const fs::path& target, std::string_view bytes) {
  // The temporary file sits hidden in `.varnex`, so a leftover from a crash
  // is never listed or synced; a replaced file keeps its permissions.
  return write_file_atomic(target, bytes, {.temp_folder = root / ".varnex", .create_mode = 0644, .keep_mode = true});
}

}  // namespace varnex::workspace
