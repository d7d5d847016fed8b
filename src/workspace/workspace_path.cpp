#include "workspace/workspace_path.hpp"

#include <string>

#include "files/file_tree.hpp"

namespace varnex::workspace {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

}  // namespace

Result<std::string> normal_workspace_path(std::string_view path) {
  if (path.empty() || is_separator(path.front())) return fail(AppError::path_escape());
  if (path.find(':') != std::string_view::npos || path.find("..") != std::string_view::npos ||
      path.find('\0') != std::string_view::npos) {
    return fail(AppError::path_escape());
  }
  std::string out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !is_separator(path[end])) ++end;
    auto part = path.substr(start, end - start);
    if (!part.empty() && part != ".") {
      if (!out.empty()) out += '/';
      out += part;
    }
    start = end + 1;
  }
  if (out.empty()) return fail(AppError::io(std::string(path) + " names the workspace folder itself, not a file"));
  return out;
}

bool is_state_path(std::string_view normal) {
  if (normal == ".varnex") return true;
  // A folder named `.varnex` at any depth: no walk lists or sends what lies
  // below one (a file of that name is a file like any other).
  std::size_t start = 0;
  for (std::size_t end; (end = normal.find('/', start)) != std::string_view::npos; start = end + 1) {
    if (normal.substr(start, end - start) == ".varnex") return true;
  }
  return false;
}

Result<std::string> check_workspace_path(std::string_view path) {
  auto normal = normal_workspace_path(path);
  if (!normal) return normal;
  if (is_state_path(*normal)) return fail(AppError::path_escape());
  // Written deeper than the walks go, it would fail every later listing.
  if (auto shallow = check_folder_depth(*normal); !shallow) return fail(shallow.error());
  return normal;
}

}  // namespace varnex::workspace
